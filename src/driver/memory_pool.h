// The memory that the files in flight hold together, and the one place that decides
// which of them may hold it. A file enters the pool before it reads its header,
// asks once, with the header read and its output allowed, for all it will hold, and
// holds nothing from the pool while it waits. Each look at an ask reads afresh what
// the process can have, so what another process holds by then (another run in the
// same memory group) counts as used:
//   - while other files hold memory, it is admitted beside them when what they were
//     admitted and what it asks, with room to spare (a sixteenth of what is free and
//     1 MiB), stay within half of what is free now, and otherwise waits for them to
//     give theirs back. Half: a run in the same group that asks at the same moment
//     sees the same free memory, before either has touched its pages; and what the
//     files admitted have touched already counts twice, which costs only files
//     in flight together, never a verdict;
//   - once no other file holds any and none is reading its header (which allocates
//     too), it is judged alone, by what the process can have then, the measure one
//     core uses, so one core and all give the same verdicts; one that fits only that
//     way has the pool to itself until it is done.
// An admitted file holds a claim on the memory group (platform/memory.h) until it
// leaves: shared when it fits beside others, the whole group when it fits only alone,
// so a run never judges such a file while another run in the group holds memory it
// may not have touched yet. The claim is taken before what is free is read for the
// verdict, and a file waiting in the pool holds none.
// One file at a time is between entering and its verdict, and while a file waits
// for the pool to be empty, or has it to itself, no other file enters: a file judged
// alone finds no other file's header state beside it, as on one core, and nothing is
// allocated beside it. A waiting file waits only for files already admitted, which
// never wait, and a file waiting to enter only for that one's verdict, so the pool
// cannot deadlock; files are judged in the order they ask, so none waits for ever
// behind later ones.
#ifndef PENDROLO_DRIVER_MEMORY_POOL_H_
#define PENDROLO_DRIVER_MEMORY_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "centering/memory_gate.h"
#include "platform/memory.h"

struct memory_pool {
  std::uint64_t admitted_bytes = 0;  // admitted to files in flight
  int holders = 0;                   // files admitted and not yet gone
  int reading_headers = 0;           // files entered that have not asked yet
  bool held_alone = false;           // the one holder has the pool to itself
  bool waiting_for_empty = false;    // the first file in line waits until no file holds any
  bool claims_group = false;         // files claim the memory group as they are admitted
  // What the process can obtain now, the heap's free blocks not counted: the measure
  // of files beside others.
  std::uint64_t (*free_now)() = nullptr;
  // The measure of a file judged alone: whether `need` can be had now.
  bool (*can_be_had)(const memory_need& need) = nullptr;
  // Guards everything above; files ask in turn by ticket.
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t next_ticket = 0, serving = 0;
};

// What one file holds of the pool.
struct pool_share {
  std::uint64_t bytes = 0;
  bool reading_header = false;  // entered and not yet asked
  bool admitted = false;
  bool held_alone = false;  // admitted to have the pool to itself
  memory_group_claim claim;  // held while admitted, and while judged
  bool claimed = false, claimed_whole = false;
};

enum pool_verdict { pool_admitted, pool_waits, pool_refused };

// Before the file's header is read: waits while another file is between entering
// and its verdict, has the pool to itself or waits for it to be empty.
void enter_memory_pool(memory_pool* pool, pool_share* share);

// One look at an ask of a file that has read its header (no longer counted among
// the files reading theirs), with the pool's lock held: admits it (filling
// `share`), refuses it, or tells it to wait.
pool_verdict judge_memory_ask(memory_pool* pool, const memory_need& need, pool_share* share);

// Asks in turn and waits until the ask is admitted (true) or refused.
bool ask_memory_pool(memory_pool* pool, const memory_need& need, pool_share* share);

// Without waiting: whether a file admitted beside others may hold `extra` more until
// it leaves (true, counted in `share`), judged as an ask beside others is, by what
// is free now. Never for a file that has the pool to itself: what it is granted is
// what one core grants, and what it may hold more is only a way of going faster.
bool widen_memory_share(memory_pool* pool, std::uint64_t extra, pool_share* share);

// Once the file is done: gives back what `share` holds, or its place among the
// files reading their headers if it never asked, and wakes the files that wait.
void leave_memory_pool(memory_pool* pool, pool_share* share);

#endif
