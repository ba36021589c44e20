// How the heap treats the large blocks each file needs: a picture's buffers run to
// tens of megabytes, and faulting in fresh pages for them costs about as much as
// decoding the picture. These calls only change how fast memory arrives, never what
// the program computes.
#ifndef PENDROLO_PLATFORM_MEMORY_H_
#define PENDROLO_PLATFORM_MEMORY_H_

#include <cstddef>

// From here on, freed blocks stay with the process and serve the next allocations
// warm. Call once, before the first file.
void keep_freed_memory_for_reuse();

// Asks for huge pages under a large block just allocated, so its first touch takes a
// few hundred page faults instead of thousands. A hint: where the system has no
// transparent huge pages nothing changes.
void advise_large_block(void* block, std::size_t size);

#endif
