#include "centering/center_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "centering/header_stage.h"
#include "centering/output_rules.h"
#include "centering/placement.h"
#include "codec/file_destination_mgr.h"
#include "codec/heap_block.h"
#include "codec/output_format.h"
#include "codec/output_name.h"
#include "codec/processing_failure.h"
#include "platform/console.h"
#include "platform/memory.h"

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

// Canvas rows go from the decoder to the encoder this many at a time: the encoder
// takes its input 16 rows at a time for 2x2 sampling anyway.
const std::uint32_t strip_rows = 16;

// What the library holds for a file besides its coefficient buffer, as a count of
// rows of the picture's width and of the canvas's: both codec objects keep a few
// bands of rows in their own layouts (sampled components, upsampled and colour
// converted rows), well under this; and its fixed tables and pools.
const std::uint64_t library_rows = 64;
const std::uint64_t library_fixed = std::uint64_t{1} << 20;

std::uint64_t round_up(std::uint64_t n, std::uint64_t to) { return (n + to - 1) / to * to; }

// A block of `bytes` where the heap gives it: from the heap up to its largest block,
// in a mapping of its own above.
void add_block(memory_need* need, std::uint64_t bytes) {
  (bytes <= largest_heap_block() ? need->in_heap : need->mapped) += bytes;
}

// What the file will hold at once: the strip of canvas rows and the white row, the
// library's state (its input block among its fixed part), and for a file of several
// scans the library's buffer of every coefficient of the picture, one block per
// colour component, which must be full before the first row comes out. The
// library's rows are blocks of sizes it chooses, so they count as mapped.
memory_need memory_needed(j_decompress_ptr cinfo, std::uint32_t canvas_width) {
  const std::uint64_t canvas_row = std::uint64_t{canvas_width} * 3;
  const std::uint64_t image_row = std::uint64_t{cinfo->image_width} * 3;
  memory_need need = {library_fixed, library_rows * (canvas_row + image_row)};
  add_block(&need, (strip_rows + 1) * canvas_row);
  if (jpeg_has_multiple_scans(cinfo)) {
    for (int c = 0; c < cinfo->num_components; ++c) {
      const jpeg_component_info& comp = cinfo->comp_info[c];
      add_block(&need, round_up(comp.width_in_blocks, comp.h_samp_factor) *
                           round_up(comp.height_in_blocks, comp.v_samp_factor) * sizeof(JBLOCK));
    }
  }
  return need;
}

// Hands the encoder `count` white rows, a strip's worth at a time.
void write_white_rows(j_compress_ptr cinfo, JSAMPROW* white, std::uint32_t count) {
  while (count > 0) {
    const std::uint32_t n = std::min(count, strip_rows);
    jpeg_write_scanlines(cinfo, white, n);
    count -= n;
  }
}

}  // namespace

std::string centered_line(const char* path) { return " Picture centered: " + shown_path(path) + "\n"; }

void center_file(const char* path, std::uint32_t canvas_width, std::uint32_t canvas_height,
                 const center_context& context, center_result* result) {
  result->centered = false;
  // Both lines are made before anything can fail: a second allocation failure in
  // the handler would leave the routine.
  std::string centered = centered_line(path), failed = failure_line(path);
  jpeg_input in;
  jpeg_output out;
  try {
    // The argument's folder is walked once, here, and every step below names the
    // input and the output relative to it.
    held_name argument;
    const hold_outcome held = hold_argument(path, &argument);
    if (held == name_refused) throw check_failure;
    if (held == name_missing || !read_header(&in, argument)) return;
    const std::uint32_t w = in.cinfo.image_width;
    const std::uint32_t h = in.cinfo.image_height;
    // A picture that grew since the survey would not fit on the canvas.
    if (w > canvas_width || h > canvas_height) throw check_failure;
    if (!context.memory->admit(context.memory, memory_needed(&in.cinfo, canvas_width))) throw std::bad_alloc();

    // The strip's margins are whitened once, for this picture; the decoder writes
    // only between them. The white row serves every margin row.
    const placement at = place_picture(canvas_width, canvas_height, w, h);
    const std::size_t canvas_row = pixel_buffer_bytes(canvas_width, 1);
    const std::size_t image_row = std::size_t{w} * 3;
    heap_block strip = allocate_block(pixel_buffer_bytes(canvas_width, strip_rows + 1));
    JSAMPROW rows[strip_rows], picture_rows[strip_rows], white_rows[strip_rows];
    unsigned char* white = strip.get() + strip_rows * canvas_row;
    std::memset(white, 255, canvas_row);
    for (std::uint32_t r = 0; r < strip_rows; ++r) {
      rows[r] = strip.get() + r * canvas_row;
      picture_rows[r] = rows[r] + at.left_bytes;
      white_rows[r] = white;
      std::memset(rows[r], 255, at.left_bytes);
      std::memset(picture_rows[r] + image_row, 255, at.right_bytes);
    }

    jpeg_start_decompress(&in.cinfo);
    out.cinfo.err = &in.err.pub;
    jpeg_create_compress(&out.cinfo);
    out.compressor_created = true;
    const std::string output_name = make_output_name(path);
    held_name output;
    if (hold_beside(argument, last_component(output_name), &output) != name_held) throw check_failure;
    replaced_file checked;
    if (context.written_for_other_input || !may_replace(output, &checked)) throw check_failure;
    file_destination_mgr dest_mgr;
    file_destination_holder dest(&dest_mgr, std::move(output), checked, context.argument);
    set_output_format(&out.cinfo, canvas_width, canvas_height);
    out.cinfo.dest = dest.get();
    jpeg_start_compress(&out.cinfo, TRUE);
    write_white_rows(&out.cinfo, white_rows, at.top);
    while (in.cinfo.output_scanline < h) {
      const JDIMENSION wanted = std::min(strip_rows, h - in.cinfo.output_scanline);
      for (JDIMENSION n = 0; n < wanted;) n += jpeg_read_scanlines(&in.cinfo, picture_rows + n, wanted - n);
      jpeg_write_scanlines(&out.cinfo, rows, wanted);
    }
    jpeg_finish_decompress(&in.cinfo);
    write_white_rows(&out.cinfo, white_rows, at.bottom);
    jpeg_finish_compress(&out.cinfo);
    commit_file_destination(&dest_mgr);
    result->lines = std::move(centered);
    result->centered = true;
  } catch (...) {
    result->lines = std::move(failed);
  }
}
