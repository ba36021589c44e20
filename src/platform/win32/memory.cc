#include "platform/memory.h"

#include <windows.h>

#include <algorithm>

// The Windows heap keeps freed blocks for reuse, decommits large free ranges itself
// and has no huge-page advice to give a block after the fact, so these three have
// nothing to do.
void keep_freed_memory_for_reuse() {}

void give_back_free_heap() {}

void advise_large_block(void*, std::size_t) {}

// A Windows process is in no memory group that other processes share.
bool claim_memory_group(memory_group_claim*, bool) { return false; }

void release_memory_group(memory_group_claim*) {}

// Its free blocks are not counted (see obtainable_memory), so none is taken to serve
// a block.
std::uint64_t largest_heap_block() { return 0; }

memory_obtainable obtainable_memory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return {UINT64_MAX, UINT64_MAX, 0};
  // What may still be committed and the address space left to the process, and
  // physical memory free now; the heap's free blocks are not told apart.
  return {std::min(status.ullAvailPageFile, status.ullAvailVirtual), status.ullAvailPhys, 0};
}
