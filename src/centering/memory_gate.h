// How the per-file routines ask for the memory a file needs before they allocate
// any of it, so a file the machine cannot hold fails with the error line instead of
// the whole run being ended by the kernel. A file asks once, when its header is
// read, for everything decoding and encoding it will hold.
#ifndef PENDROLO_CENTERING_MEMORY_GATE_H_
#define PENDROLO_CENTERING_MEMORY_GATE_H_

#include <cstdint>

struct memory_gate {
  // True when `bytes` can be had for this file; may wait until they can.
  bool (*admit)(memory_gate* gate, std::uint64_t bytes);
};

// The gate of a run that handles one file at a time: it admits what the process can
// obtain now.
memory_gate* one_file_at_a_time();

// What the files may have now: what the process can obtain (platform/memory.h),
// less, where mappings count, the stacks of as many workers as the machine could
// run, so a file is judged against the same memory on one core as on all.
std::uint64_t memory_for_files();

// Whether `bytes` more can be had now, by memory_for_files(). The system is asked
// afresh unless the need is a small part of what it said less than a second ago, so
// a batch of small files costs no probe each.
bool memory_can_be_had(std::uint64_t bytes);

#endif
