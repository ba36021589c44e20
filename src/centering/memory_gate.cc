#include "centering/memory_gate.h"

#include "platform/memory.h"

namespace {

bool admit_what_can_be_had(memory_gate*, std::uint64_t bytes) {
  return bytes <= obtainable_memory();
}

memory_gate probe_gate = {admit_what_can_be_had};

}  // namespace

memory_gate* one_file_at_a_time() { return &probe_gate; }
