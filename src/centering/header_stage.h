// The header stage that both passes begin each file with: open the input and read
// its JPEG header from the file a block at a time, refusing any picture that does
// not have exactly three colour components. What it holds is one block and the
// library's state, whatever the file's size.
#ifndef PENDROLO_CENTERING_HEADER_STAGE_H_
#define PENDROLO_CENTERING_HEADER_STAGE_H_

#include <string>

#include "codec/file_source_mgr.h"
#include "codec/jpeg.h"
#include "codec/scan_limit.h"
#include "codec/throwing_error_mgr.h"
#include "platform/file_io.h"

// What one file's decoding holds for the whole per-file call. Its end closes the
// input and destroys the decompressor, so declare it before the guarded region.
struct jpeg_input {
  throwing_error_mgr err;  // the decompressor's, so it outlives it
  file_source_mgr source;
  scan_limit_mgr scan_limit;
  struct jpeg_decompress_struct cinfo;
  bool decompressor_created;
  platform_file file;

  jpeg_input();
  ~jpeg_input();
  jpeg_input(const jpeg_input&) = delete;
  jpeg_input& operator=(const jpeg_input&) = delete;
};

// Reads the input named by `argument`, held by hold_argument: its last component,
// a link there followed under the rule hold_beside applies. Returns false, having
// done nothing else, when it cannot be opened; a link the rule refuses throws the
// processing failure, the input unread. Otherwise
// leaves `in->cinfo` just past a three-component header, the rest of the file still
// to be read through `in->source`, or throws the processing failure (a file of
// 4 GiB or more included). A decode that goes on past max_scans scans throws the
// processing failure.
bool read_header(jpeg_input* in, const held_name& argument);

// The line every failed file gets.
std::string failure_line(const char* path);

#endif
