#include "centering/memory_gate.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/memory.h"
#include "platform/threads.h"

namespace {

bool admit_what_can_be_had(memory_gate*, std::uint64_t bytes) { return memory_can_be_had(bytes); }

memory_gate probe_gate = {admit_what_can_be_had};

}  // namespace

memory_gate* one_file_at_a_time() { return &probe_gate; }

std::uint64_t memory_for_files() {
  // Set aside for as many workers as the machine could run, whether they run or
  // not, so a file is judged against the same memory on one core as on all: their
  // stacks count whole against the limits of the address space, and next to nothing
  // against those of resident memory.
  const std::uint64_t in_use = worker_stacks_in_use(), at_most = worker_stacks_at_most();
  const memory_obtainable now = obtainable_memory();
  std::uint64_t mapped = now.mapped;
  if (mapped != UINT64_MAX) mapped = mapped + in_use > at_most ? mapped + in_use - at_most : 0;
  return std::min(mapped, now.resident);
}

bool memory_can_be_had(std::uint64_t bytes) {
  typedef std::chrono::steady_clock clock;
  static std::mutex lock;
  static std::uint64_t known = 0;
  static clock::time_point asked;
  std::lock_guard<std::mutex> hold(lock);
  const clock::time_point now = clock::now();
  if (bytes <= known / 16 && now - asked < std::chrono::seconds(1)) return true;
  known = memory_for_files();
  asked = now;
  return bytes <= known;
}
