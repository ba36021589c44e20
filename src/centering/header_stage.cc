#include "centering/header_stage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/processing_failure.h"
#include "codec/whole_file.h"
#include "platform/console.h"

jpeg_input::jpeg_input() : decompressor_created(false), file(invalid_platform_file) {
  std::memset(&cinfo, 0, sizeof cinfo);
}

jpeg_input::~jpeg_input() {
  close_file(file);
  if (decompressor_created) jpeg_destroy_decompress(&cinfo);
}

bool read_header(jpeg_input* in, const char* path, heap_block* image, memory_gate* memory) {
  in->file = open_for_reading(path);
  if (in->file == invalid_platform_file) return false;
  if (!memory->admit(memory, file_size(in->file))) throw std::bad_alloc();
  std::uint32_t size = 0;
  *image = load_whole_file(in->file, &size);
  in->cinfo.err = init_throwing_error_mgr(&in->err);
  jpeg_create_decompress(&in->cinfo);
  in->decompressor_created = true;
  in->cinfo.src = init_memory_source(&in->source, image->get(), size);
  in->cinfo.progress = init_scan_limit(&in->scan_limit);
  jpeg_read_header(&in->cinfo, TRUE);
  if (in->cinfo.num_components != 3) throw check_failure;
  return true;
}

std::string failure_line(const char* path) {
  return "Error occured while processing: " + shown_path(path) + "\n";
}
