#include "centering/memory_gate.h"

#include <algorithm>

#include "platform/threads.h"

memory_obtainable memory_for_files() {
  // Set aside for as many workers as the machine could run, and a decoder's thread
  // beside each, whether they run or not, so a file is judged against the same
  // memory on one core as on all: their stacks count whole against the limits of the address space, and next to nothing
  // against those of resident memory.
  // The machine's cores are counted once: a run asks at every file.
  static const std::uint64_t at_most = worker_stacks_at_most();
  const std::uint64_t in_use = worker_stacks_in_use();
  memory_obtainable now = obtainable_memory();
  if (now.mapped != UINT64_MAX) now.mapped = now.mapped + in_use > at_most ? now.mapped + in_use - at_most : 0;
  return now;
}

bool can_have(const memory_need& need, const memory_obtainable& now) {
  const std::uint64_t from_heap = std::min(need.in_heap, now.heap_free);
  return need.in_heap + need.mapped <= now.resident && need.in_heap - from_heap + need.mapped <= now.mapped;
}

bool memory_can_be_had(const memory_need& need) {
  if (can_have(need, memory_for_files())) return true;
  give_back_free_heap();
  return can_have(need, memory_for_files());
}

std::uint64_t memory_free_now() {
  const memory_obtainable now = memory_for_files();
  return std::min(now.mapped, now.resident);
}
