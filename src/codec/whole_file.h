// Whole-file loading: an input is read into one heap block of exactly its size, the
// file image, which the JPEG library is then served from.
#ifndef PENDROLO_CODEC_WHOLE_FILE_H_
#define PENDROLO_CODEC_WHOLE_FILE_H_

#include <cstdint>

#include "codec/heap_block.h"
#include "platform/file_io.h"

// Reads the open `file` whole and sets `size` to its byte count. A file of 4 GiB or
// more, or one that yields fewer bytes than its size, throws the processing failure;
// memory that cannot be had throws std::bad_alloc.
heap_block load_whole_file(platform_file file, std::uint32_t* size);

#endif
