#include "centering/memory_gate.h"

#include <chrono>
#include <mutex>

#include "platform/memory.h"

namespace {

bool admit_what_can_be_had(memory_gate*, std::uint64_t bytes) { return memory_can_be_had(bytes); }

memory_gate probe_gate = {admit_what_can_be_had};

}  // namespace

memory_gate* one_file_at_a_time() { return &probe_gate; }

bool memory_can_be_had(std::uint64_t bytes) {
  typedef std::chrono::steady_clock clock;
  static std::mutex lock;
  static std::uint64_t known = 0;
  static clock::time_point asked;
  std::lock_guard<std::mutex> hold(lock);
  const clock::time_point now = clock::now();
  if (bytes <= known / 16 && now - asked < std::chrono::seconds(1)) return true;
  known = obtainable_memory();
  asked = now;
  return bytes <= known;
}
