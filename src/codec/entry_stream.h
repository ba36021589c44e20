// A stream that the library decodes from an entry of a baseline scan on
// (codec/scan_entries.h), and the source manager that serves it. The stream is the
// file's header, held in memory, with the picture's height cut to what is left, then
// MCUs made up here that fill the MCU row before the entry's and its row up to the
// entry, their DC values leading to the entry's, then the file's data from the entry
// to its end, read from the file a block at a time. What the library decodes from the entry's MCU on is
// what it decodes there in the whole file, and the rows after the entry's row come
// out as in the whole picture: those above depend on the made-up MCUs.
#ifndef PENDROLO_CODEC_ENTRY_STREAM_H_
#define PENDROLO_CODEC_ENTRY_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/jpeg.h"
#include "codec/scan_entries.h"
#include "platform/file_io.h"

// Where a file's header puts what an entry stream changes.
struct file_header_layout {
  std::size_t height_at;   // the picture's height in the frame header, two bytes
  std::size_t scan_start;  // the first byte of the scan's entropy-coded data
};

// False unless `header`, the file up to its scan's data, is SOI, marker segments with
// one frame header, and the scan's header at its end.
bool find_header_layout(const JOCTET* header, std::size_t size, file_header_layout* layout);

struct entry_stream {
  const JOCTET* pieces[4];  // in memory
  std::size_t sizes[4];
  int count;
  JOCTET height[2];
  std::vector<JOCTET> made;  // the made-up MCUs, their bytes stuffed
  platform_file file;        // then its bytes from `data_at` to `data_end`
  std::uint64_t data_at, data_end;
  // The row of the picture that the stream's first row stands for (above the
  // picture for an entry in its first MCU row).
  std::int64_t first_row;
};

// False when the tables cannot code the made-up MCUs (a DC table without the
// categories they need, an AC table without an end of block).
// `header` is the file up to its scan's data, laid out as `layout` says; the file,
// `file_size` bytes, stays open while the stream is read.
bool make_entry_stream(const scan_layout& scan, const file_header_layout& layout, const JOCTET* header,
                       platform_file file, std::uint64_t file_size, std::uint32_t picture_height,
                       const scan_entry& entry, entry_stream* stream);

struct entry_source_mgr {
  struct jpeg_source_mgr pub;
  const entry_stream* stream;  // borrowed
  int next_piece;
  std::uint64_t next_read;  // in the file
  std::unique_ptr<JOCTET[]> block;
  JOCTET eoi[2];
};

const std::size_t entry_block_bytes = std::size_t{64} << 10;

// Sets up `mgr` over `stream` and stores it in the decompressor's `src`. Past the end
// of the stream it serves EOI markers, as the file's source manager does; a file
// that yields fewer bytes than it had throws the processing failure there.
void init_entry_source(j_decompress_ptr cinfo, entry_source_mgr* mgr, const entry_stream* stream);

#endif
