#include "codec/output_format.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/throwing_error_mgr.h"
#include "platform/file_io.h"

namespace {

const int output_quality = 60;

// The headers end where the entropy-coded data begins; the frame size is the only
// part of them that differs between outputs.
const std::size_t header_bytes = 623;
const std::size_t size_offset = 163, size_bytes = 4;

// The headers of an output, made by encoding a small canvas: so they are what this
// build's library writes, whatever that is.
std::vector<unsigned char> make_output_headers() {
  throwing_error_mgr err;
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = init_throwing_error_mgr(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* stream = nullptr;
  unsigned long stream_size = 0;
  struct releaser {
    jpeg_compress_struct* cinfo;
    unsigned char** stream;
    ~releaser() {
      jpeg_destroy_compress(cinfo);
      std::free(*stream);
    }
  } release{&cinfo, &stream};
  jpeg_mem_dest(&cinfo, &stream, &stream_size);
  set_output_format(&cinfo, 16, 16);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> white(16 * 3, 255);
  for (int row = 0; row < 16; ++row) {
    JSAMPROW rows[1] = {white.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  if (stream_size < header_bytes) return {};
  return std::vector<unsigned char>(stream, stream + header_bytes);
}

}  // namespace

void set_output_format(j_compress_ptr cinfo, std::uint32_t width, std::uint32_t height) {
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, output_quality, FALSE);
}

bool is_earlier_output(const char* path) {
  static const std::vector<unsigned char> headers = make_output_headers();
  platform_file file = open_for_reading(path);
  if (file == invalid_platform_file) return false;
  unsigned char start[header_bytes];
  std::size_t n = read_fully(file, start, header_bytes);
  close_file(file);
  if (headers.empty() || n != header_bytes) return false;
  std::memcpy(start + size_offset, headers.data() + size_offset, size_bytes);
  return std::memcmp(start, headers.data(), header_bytes) == 0;
}
