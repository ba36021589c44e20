// The source manager that serves a file image held in memory to the decompressor as
// its complete input. Past the end of the data it serves EOI markers, as often as
// the library asks, so a stream cut short ends where it breaks.
#ifndef PENDROLO_CODEC_MEMORY_SOURCE_MGR_H_
#define PENDROLO_CODEC_MEMORY_SOURCE_MGR_H_

#include <cstdint>

#include "codec/jpeg.h"

struct memory_source_mgr {
  struct jpeg_source_mgr pub;
  const JOCTET* data;  // borrowed: the caller owns the file image
  std::uint32_t size;
  JOCTET eoi[2];
};

// Sets up `mgr` over `size` bytes at `data`. Store it in the decompressor's `src`
// after jpeg_create_decompress and before jpeg_read_header.
struct jpeg_source_mgr* init_memory_source(memory_source_mgr* mgr, const JOCTET* data,
                                           std::uint32_t size);

#endif
