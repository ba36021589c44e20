// What a file's memory need is, and whether it can be had, judged before any of it
// is allocated, so a file the machine cannot hold fails with the error line instead
// of the whole run being ended by the kernel. A file asks once, when its header is
// read and its output allowed, for everything decoding and encoding it will hold (a
// run's files through its memory pool, driver/memory_pool.h, which uses these
// measures); the system is read afresh at each ask, so what other processes hold by
// then counts as used.
#ifndef PENDROLO_CENTERING_MEMORY_GATE_H_
#define PENDROLO_CENTERING_MEMORY_GATE_H_

#include <cstdint>

#include "platform/memory.h"

// What a file will hold at once, by where its blocks come from.
struct memory_need {
  std::uint64_t in_heap;  // blocks the heap serves, which blocks earlier files freed can take
  std::uint64_t mapped;   // blocks with mappings of their own, and any whose size is not known
};

// What the files may have now (platform/memory.h), less, where mappings count, the
// stacks of as many workers as the machine could run, so a file is judged against
// the same memory on one core as on all.
memory_obtainable memory_for_files();

// Whether a file can have `need` from `now`: all of it must be made resident afresh
// (the heap's free pages may have been given back), and the address space must
// grow by what the heap's free blocks cannot serve.
bool can_have(const memory_need& need, const memory_obtainable& now);

// Whether `need` can be had now, by memory_for_files(); when it cannot, asked again
// once the heap has given back its free pages, which after many files in flight
// together hold more than one file at a time leaves there.
bool memory_can_be_had(const memory_need& need);

// What the process can obtain now by the least of its limits, the heap's free blocks
// not counted: what files beside others are judged by.
std::uint64_t memory_free_now();

#endif
