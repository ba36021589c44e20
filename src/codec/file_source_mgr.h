// The source manager that serves an open input file to the decompressor a block at
// a time, so a file costs one block however large it is. Past the end of the data it
// serves EOI markers, as often as the library asks, so a stream cut short ends where
// it breaks. What the library skips (an EXIF block, a colour profile) is passed over
// by moving the reading position, not read, and the reads after a skip start small,
// since what follows may be the next segment to skip: the headers of a camera file
// cost a few small reads. Once the library has the picture's EOI it asks for nothing
// more, so nothing past the block that holds it is read.
#ifndef PENDROLO_CODEC_FILE_SOURCE_MGR_H_
#define PENDROLO_CODEC_FILE_SOURCE_MGR_H_

#include <cstddef>
#include <cstdint>

#include "codec/jpeg.h"
#include "platform/file_io.h"

struct file_source_mgr {
  struct jpeg_source_mgr pub;
  platform_file file;  // borrowed: the caller opened it and closes it
  std::uint64_t size;  // the file's, when opened
  std::uint64_t left;  // of the size the file had when opened, the bytes not yet read or passed over
  std::size_t next_read;  // doubles with each read, up to a block, and starts again after a skip
  JOCTET* block;          // from the library's permanent pool: it goes with the decompressor
  JOCTET eoi[2];
};

// A block is large enough that reading it costs far less than decoding it; the
// first read, and the first after a skip, hold a segment's header or a few.
const std::size_t file_source_block = std::size_t{64} << 10;
const std::size_t file_source_first_read = std::size_t{4} << 10;

// Sets up `mgr` over `file`, of `size` bytes, and stores it in the decompressor's
// `src`. Call after jpeg_create_decompress and before jpeg_read_header. A file that
// yields fewer bytes than `size` throws the processing failure as the read reaches
// the shortfall.
void init_file_source(j_decompress_ptr cinfo, file_source_mgr* mgr, platform_file file, std::uint64_t size);

// Where in the file the next byte the library takes lies, while the file has bytes
// left to serve: just past its header, where the scan's data begins.
std::uint64_t file_source_offset(j_decompress_ptr cinfo);

#endif
