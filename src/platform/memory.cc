#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <climits>
#include <cstdint>

void keep_freed_memory_for_reuse() {
  // glibc serves blocks above its mmap threshold (at most 32 MiB) with a mapping of
  // their own and unmaps them on free, and it trims the heap's top once more than
  // 128 KiB lie free there. Either way the next file's blocks arrive as fresh pages.
  // Keeping every block on the heap and never trimming it lets each file reuse the
  // pages the one before it touched; the heap then holds what the largest file
  // needed, which it had to hold anyway.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

void advise_large_block(void* block, std::size_t size) {
  // The PMD size of x86-64; elsewhere the advice covers fewer whole huge pages or
  // none, which is harmless.
  const std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (begin + size) & ~(huge_page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
