// How the heap treats the large blocks each file needs: a file image, and the JPEG
// library's coefficient buffer for a progressive file, run to tens of megabytes, and
// faulting in fresh pages for them costs about as much as decoding the picture; and
// how much more memory the process can really have. Under Linux's usual overcommit
// an allocation succeeds whatever the machine holds, and the kernel ends the whole
// process later when the pages cannot be had, so a file must be refused before its
// blocks are allocated; under strict overcommit (vm.overcommit_memory=2) an
// allocation past the commit limit fails, which must be foreseen as well.
#ifndef PENDROLO_PLATFORM_MEMORY_H_
#define PENDROLO_PLATFORM_MEMORY_H_

#include <cstddef>
#include <cstdint>

// From here on, freed blocks stay with the process and serve the next allocations
// warm. Call once, before the first file.
void keep_freed_memory_for_reuse();

// Blocks up to this size come from the heap; larger ones get mappings of their own,
// which what lies free in the heap cannot serve. Fixed by
// keep_freed_memory_for_reuse().
std::uint64_t largest_heap_block();

// Gives the pages of the heap's free blocks back to the system, so that they count
// as free again where only the pages in use count; the blocks stay free for reuse.
void give_back_free_heap();

// Asks for huge pages under a large block just allocated, so its first touch takes a
// few hundred page faults instead of thousands. A hint: where the system has no
// transparent huge pages nothing changes.
void advise_large_block(void* block, std::size_t size);

// The bytes the process can still allocate and use now, by the kind of limit, read
// afresh at each call. `mapped`: what its address space may still grow by (ulimit -v
// and -d, and what the commit limit leaves under strict overcommit), where a mapping
// counts whole, a thread's unused stack included. `resident`: what may still be made
// resident (what the kernel reports available, what its control group leaves, its
// page cache counted as free since the kernel reclaims it first, what other
// processes in the group hold counted as used), where only the pages in use count.
// Neither counts the heap's free blocks, which are already mapped and may still be
// resident: `heap_free` tells them, and only blocks up to largest_heap_block() can use
// them.
struct memory_obtainable {
  std::uint64_t mapped;
  std::uint64_t resident;
  std::uint64_t heap_free;
};
memory_obtainable obtainable_memory();

// A claim on the innermost memory group with a limit, among the processes in
// it that claim it too: shared by files that take at most half of what is free, the
// whole group by a file that takes more, so no two runs in one group judge such a
// file against the same free memory before either has touched its pages. Waits
// while a conflicting claim is held, and tells whether it did; outside any limited
// group it claims nothing.
struct memory_group_claim {
  int handle = -1;
};
bool claim_memory_group(memory_group_claim* claim, bool whole);
void release_memory_group(memory_group_claim* claim);

#endif
