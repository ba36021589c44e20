#include "centering/measure_file.h"

#include <cstdio>

#include "centering/header_stage.h"

void measure_file(const char* path, std::uint32_t* width, std::uint32_t* height) {
  jpeg_input in;
  try {
    heap_block image;
    if (!read_header(&in, path, &image, one_file_at_a_time())) return;
    if (in.cinfo.image_width > *width) *width = in.cinfo.image_width;
    if (in.cinfo.image_height > *height) *height = in.cinfo.image_height;
    std::printf(" Image: %ix%i ... %s\n", static_cast<int>(in.cinfo.image_width),
                static_cast<int>(in.cinfo.image_height), path);
  } catch (...) {
    std::fputs(failure_line(path).c_str(), stdout);
  }
}
