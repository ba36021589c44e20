#include "centering/center_file.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "centering/header_stage.h"
#include "centering/placement.h"
#include "codec/file_destination_mgr.h"
#include "codec/output_format.h"
#include "codec/processing_failure.h"

namespace {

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

// What the file will hold at once besides its file image: the picture, the canvas,
// their row tables, and for a file of several scans the library's buffer of every
// coefficient of the picture.
std::uint64_t memory_needed(j_decompress_ptr cinfo, std::size_t image_bytes,
                            std::size_t canvas_bytes, std::uint32_t canvas_height) {
  std::uint64_t need = std::uint64_t{image_bytes} + canvas_bytes +
                       (std::uint64_t{cinfo->image_height} + canvas_height) * sizeof(JSAMPROW);
  if (jpeg_has_multiple_scans(cinfo)) {
    for (int c = 0; c < cinfo->num_components; ++c)
      need += std::uint64_t{cinfo->comp_info[c].width_in_blocks} *
              cinfo->comp_info[c].height_in_blocks * sizeof(JBLOCK);
  }
  return need;
}

}  // namespace

void center_file(const char* path, std::uint32_t canvas_width, std::uint32_t canvas_height,
                 const center_context& context, center_result* result) {
  result->centered = false;
  result->out_of_memory = false;
  jpeg_input in;
  jpeg_output out;
  try {
    heap_block file_image;
    if (!read_header(&in, path, &file_image, context.memory)) return;
    result->input = identity_of(in.file);
    const std::uint32_t w = in.cinfo.image_width;
    const std::uint32_t h = in.cinfo.image_height;
    // A picture that grew since the survey would not fit on the canvas.
    if (w > canvas_width || h > canvas_height) throw check_failure;
    const std::size_t image_bytes = pixel_buffer_bytes(w, h);
    const std::size_t canvas_bytes = pixel_buffer_bytes(canvas_width, canvas_height);
    if (!context.memory->admit(context.memory,
                               memory_needed(&in.cinfo, image_bytes, canvas_bytes, canvas_height)))
      throw std::bad_alloc();

    const std::size_t row_bytes = std::size_t{w} * 3;
    heap_block image = allocate_block(image_bytes);
    jpeg_start_decompress(&in.cinfo);
    std::vector<JSAMPROW> image_rows = row_table(image.get(), row_bytes, h);
    for (JDIMENSION n = 0; n < h;)
      n += jpeg_read_scanlines(&in.cinfo, image_rows.data() + n, h - n);
    jpeg_finish_decompress(&in.cinfo);

    heap_block canvas = allocate_block(canvas_bytes);
    place_on_white(canvas.get(), canvas_width, canvas_height, image.get(), w, h);

    out.cinfo.err = &in.err.pub;
    jpeg_create_compress(&out.cinfo);
    out.compressor_created = true;
    file_destination_mgr dest_mgr;
    file_destination_holder dest(&dest_mgr, path, context.output);
    std::vector<JSAMPROW> canvas_rows =
        row_table(canvas.get(), std::size_t{canvas_width} * 3, canvas_height);
    set_output_format(&out.cinfo, canvas_width, canvas_height);
    out.cinfo.dest = dest.get();
    jpeg_start_compress(&out.cinfo, TRUE);
    jpeg_write_scanlines(&out.cinfo, canvas_rows.data(), canvas_height);
    jpeg_finish_compress(&out.cinfo);
    commit_file_destination(&dest_mgr);
    result->lines += std::string(" Picture centered: ") + path + "\n";
    result->centered = true;
  } catch (const std::bad_alloc&) {
    result->out_of_memory = true;
    result->lines += failure_line(path);
  } catch (...) {
    // The library's own allocations fail through its error exit.
    result->out_of_memory = in.err.pub.msg_code == JERR_OUT_OF_MEMORY;
    result->lines += failure_line(path);
  }
}
