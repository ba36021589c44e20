#include "centering/center_file.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "centering/header_stage.h"
#include "centering/placement.h"
#include "codec/file_destination_mgr.h"
#include "codec/processing_failure.h"

namespace {

const int center_quality = 60;

// Destroys the compressor, once created, when the per-file call ends.
struct jpeg_output {
  struct jpeg_compress_struct cinfo;
  bool compressor_created;

  jpeg_output() : compressor_created(false) { std::memset(&cinfo, 0, sizeof cinfo); }
  ~jpeg_output() {
    if (compressor_created) jpeg_destroy_compress(&cinfo);
  }
  jpeg_output(const jpeg_output&) = delete;
  jpeg_output& operator=(const jpeg_output&) = delete;
};

std::vector<JSAMPROW> row_table(unsigned char* pixels, std::size_t row_bytes,
                                std::size_t rows) {
  std::vector<JSAMPROW> table(rows);
  for (std::size_t r = 0; r < rows; ++r) table[r] = pixels + r * row_bytes;
  return table;
}

}  // namespace

void center_file(const char* path, std::uint32_t canvas_width, std::uint32_t canvas_height,
                 const std::vector<file_identity>& inputs) {
  jpeg_input in;
  jpeg_output out;
  try {
    heap_block file_image;
    if (!read_header(&in, path, &file_image)) return;
    const std::uint32_t w = in.cinfo.image_width;
    const std::uint32_t h = in.cinfo.image_height;
    // A picture that grew since the survey would not fit on the canvas.
    if (w > canvas_width || h > canvas_height) throw check_failure;

    const std::size_t row_bytes = std::size_t{w} * 3;
    heap_block image = allocate_block(row_bytes * h);
    jpeg_start_decompress(&in.cinfo);
    std::vector<JSAMPROW> image_rows = row_table(image.get(), row_bytes, h);
    for (JDIMENSION n = 0; n < h;)
      n += jpeg_read_scanlines(&in.cinfo, image_rows.data() + n, h - n);
    jpeg_finish_decompress(&in.cinfo);

    const std::size_t canvas_row_bytes = std::size_t{canvas_width} * 3;
    heap_block canvas = allocate_block(canvas_row_bytes * canvas_height);
    place_on_white(canvas.get(), canvas_width, canvas_height, image.get(), w, h);

    out.cinfo.err = &in.err.pub;
    jpeg_create_compress(&out.cinfo);
    out.compressor_created = true;
    file_destination_mgr dest_mgr;
    file_destination_holder dest(&dest_mgr, path, inputs);
    std::vector<JSAMPROW> canvas_rows = row_table(canvas.get(), canvas_row_bytes, canvas_height);
    out.cinfo.image_width = canvas_width;
    out.cinfo.image_height = canvas_height;
    out.cinfo.input_components = 3;
    out.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&out.cinfo);
    jpeg_set_quality(&out.cinfo, center_quality, FALSE);
    out.cinfo.dest = dest.get();
    jpeg_start_compress(&out.cinfo, TRUE);
    jpeg_write_scanlines(&out.cinfo, canvas_rows.data(), canvas_height);
    jpeg_finish_compress(&out.cinfo);
    std::printf(" Picture centered: %s\n", path);
  } catch (...) {
    report_failure(path);
  }
}
