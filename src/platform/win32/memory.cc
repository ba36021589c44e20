#include "platform/memory.h"

#include <windows.h>

#include <algorithm>

// The Windows heap keeps freed blocks for reuse and has no huge-page advice to give
// a block after the fact, so these two have nothing to do.
void keep_freed_memory_for_reuse() {}

void advise_large_block(void*, std::size_t) {}

std::uint64_t obtainable_memory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  // Physical memory free now, what may still be committed, and the address space
  // left to the process: the least of them is what a file may have.
  return std::min({status.ullAvailPhys, status.ullAvailPageFile, status.ullAvailVirtual});
}
