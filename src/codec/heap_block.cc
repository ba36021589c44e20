/*
 * Allocates with array new and passes the block and its size to advise_large_block.
 */
#include "codec/heap_block.h"

#include "platform/memory.h"

heap_block allocate_block(std::size_t size) {
  heap_block block(new unsigned char[size]);
  advise_large_block(block.get(), size);
  return block;
}
