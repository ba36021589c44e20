// Holder of one heap block from the array form of new: it frees the block when it
// goes out of scope, and reset() frees it early and clears the holder.
#ifndef PENDROLO_CODEC_HEAP_BLOCK_H_
#define PENDROLO_CODEC_HEAP_BLOCK_H_

#include <cstddef>
#include <memory>

typedef std::unique_ptr<unsigned char[]> heap_block;

// An uninitialised block of `size` bytes; throws std::bad_alloc when it cannot be had.
heap_block allocate_block(std::size_t size);

#endif
