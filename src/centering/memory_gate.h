// How center_file asks for the memory a file needs before it allocates any of it,
// so a file the machine cannot hold fails with the error line instead of the whole
// run being ended by the kernel.
#ifndef PENDROLO_CENTERING_MEMORY_GATE_H_
#define PENDROLO_CENTERING_MEMORY_GATE_H_

#include <cstdint>

struct memory_gate {
  // True when `bytes` more can be had for this file; may wait until they can.
  bool (*admit)(memory_gate* gate, std::uint64_t bytes);
};

// The gate of a run that centres one file at a time: it admits what the process can
// obtain now.
memory_gate* one_file_at_a_time();

#endif
