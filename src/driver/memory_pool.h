// The memory that the files in flight hold together, and the one place that decides
// which of them may hold it. A file asks once, when its header is read, for all it
// will hold, and holds nothing from the pool while it waits:
//   - while other files hold memory, it is admitted beside them when all of them
//     stay within the budget with room to spare (a sixteenth of the budget and
//     1 MiB), and otherwise waits for them to give theirs back;
//   - once no other file holds any, it is judged alone, by what the process can have
//     then, the measure one core uses, so one core and all give the same verdicts;
//     one that fits only that way has the pool to itself until it is done.
// A waiting file waits only for files already admitted, which never wait, so the
// pool cannot deadlock; files are judged in the order they ask, so none waits for
// ever behind later ones.
#ifndef PENDROLO_DRIVER_MEMORY_POOL_H_
#define PENDROLO_DRIVER_MEMORY_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct memory_pool {
  std::uint64_t budget = 0;    // what the files in flight may hold together
  std::uint64_t reserved = 0;  // admitted to files in flight
  int holders = 0;             // files admitted and not yet released
  bool alone = false;          // the one holder has the pool to itself
  // The measure of a file judged alone: whether `bytes` can be had now.
  bool (*can_be_had)(std::uint64_t bytes) = nullptr;
  // Guards everything above; files ask in turn by ticket.
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t next_ticket = 0, serving = 0;
};

// What one file holds of the pool.
struct pool_share {
  std::uint64_t bytes = 0;
  bool admitted = false;
  bool alone = false;
};

enum pool_verdict { pool_admitted, pool_waits, pool_refused };

// One look at an ask, with the pool's lock held: admits it (filling `share`),
// refuses it, or tells it to wait for a release.
pool_verdict consider(memory_pool* pool, std::uint64_t bytes, pool_share* share);

// Asks in turn and waits until the ask is admitted (true) or refused.
bool admit(memory_pool* pool, std::uint64_t bytes, pool_share* share);

// Gives back what `share` holds, if anything, and wakes the files that wait.
void release(memory_pool* pool, pool_share* share);

#endif
