/*
 * Opens one input beside its held argument and reads its JPEG header through a source that reads a
 * block at a time. A file of more than UINT32_MAX bytes, or a picture that does not have three
 * components, throws the processing failure. jpeg_input's end closes the file first and destroys
 * the decompressor after it.
 */
#include "centering/header_stage.h"

#include <cstdint>
#include <cstring>

#include "codec/processing_failure.h"
#include "platform/console.h"

jpeg_input::jpeg_input() : decompressor_created(false), file(invalid_platform_file) {
  std::memset(&cinfo, 0, sizeof cinfo);
}

jpeg_input::~jpeg_input() {
  close_file(file);
  if (decompressor_created) jpeg_destroy_decompress(&cinfo);
}

bool read_header(jpeg_input* in, const held_name& argument) {
  held_name input;
  // A missing name returns false with nothing opened, while a refused link throws before the input
  // is read.
  switch (hold_beside(argument, last_component(argument.name), &input)) {
    case name_held:
      break;
    case name_missing:
      return false;
    case name_refused:
      throw check_failure;
  }
  in->file = open_held_for_reading(input);
  if (in->file == invalid_platform_file) return false;
  // Files of 4 GiB or more have always been refused, in both passes.
  const std::uint64_t size = file_size(in->file);
  if (size > UINT32_MAX) throw check_failure;
  // The error manager is set before jpeg_create_decompress, so a failure during creation already
  // throws through it.
  in->cinfo.err = init_throwing_error_mgr(&in->err);
  jpeg_create_decompress(&in->cinfo);
  // Set right after creation, so the destructor destroys only a decompressor that exists.
  in->decompressor_created = true;
  init_file_source(&in->cinfo, &in->source, in->file, size);
  in->cinfo.progress = init_scan_limit(&in->scan_limit);
  jpeg_read_header(&in->cinfo, TRUE);
  if (in->cinfo.num_components != 3) throw check_failure;
  return true;
}

std::string failure_line(const char* path) {
  return "Error occured while processing: " + shown_path(path) + "\n";
}
