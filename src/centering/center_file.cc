#include "centering/center_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "centering/header_stage.h"
#include "centering/output_rules.h"
#include "centering/placement.h"
#include "centering/row_copy.h"
#include "codec/entry_stream.h"
#include "codec/file_destination_mgr.h"
#include "codec/output_format.h"
#include "codec/output_name.h"
#include "codec/processing_failure.h"
#include "platform/console.h"
#include "platform/memory.h"

namespace {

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

// What the file will hold at once: the strips of canvas rows and the white row (as
// many on one core as on all, so that both refuse the same files), the library's
// state (its input block among its fixed part), and for a file of several
// scans the library's buffer of every coefficient of the picture, one block per
// colour component, which must be full before the first row comes out. The
// library's rows are blocks of sizes it chooses, so they count as mapped.
memory_need memory_needed(j_decompress_ptr cinfo, std::uint32_t canvas_width) {
  const std::uint64_t canvas_row = std::uint64_t{canvas_width} * 3;
  const std::uint64_t image_row = std::uint64_t{cinfo->image_width} * 3;
  memory_need need = {library_fixed, library_rows * (canvas_row + image_row)};
  add_block(&need, row_copy_bytes(canvas_width));
  if (jpeg_has_multiple_scans(cinfo)) {
    for (int c = 0; c < cinfo->num_components; ++c) {
      const jpeg_component_info& comp = cinfo->comp_info[c];
      add_block(&need, round_up(comp.width_in_blocks, comp.h_samp_factor) *
                           round_up(comp.height_in_blocks, comp.v_samp_factor) * sizeof(JBLOCK));
    }
  }
  return need;
}

}  // namespace

std::string centered_line(const char* path) { return " Picture centered: " + shown_path(path) + "\n"; }

jpeg_output::jpeg_output() : compressor_created(false) { std::memset(&cinfo, 0, sizeof cinfo); }

jpeg_output::~jpeg_output() {
  if (compressor_created) jpeg_destroy_compress(&cinfo);
}

center_work::center_work(const char* input_path, std::uint32_t width, std::uint32_t height,
                         int index)
    : path(input_path),
      canvas_width(width),
      canvas_height(height),
      argument_index(index),
      centered(centered_line(input_path)),
      failed(failure_line(input_path)),
      need{0, 0} {}

bool open_picture(center_work* work) {
  // The argument's folder is walked once, here, and every stage names the input and
  // the output relative to it.
  const hold_outcome held = hold_argument(work->path, &work->argument);
  if (held == name_refused) throw check_failure;
  if (held == name_missing || !read_header(&work->in, work->argument)) return false;
  // A picture that grew since the survey would not fit on the canvas.
  if (work->in.cinfo.image_width > work->canvas_width || work->in.cinfo.image_height > work->canvas_height)
    throw check_failure;
  work->need = memory_needed(&work->in.cinfo, work->canvas_width);
  return true;
}

void check_output(center_work* work, const std::string* output_name, bool written_for_other_input) {
  if (!output_name) throw check_failure;
  if (hold_beside(work->argument, last_component(*output_name), &work->output) != name_held) throw check_failure;
  if (written_for_other_input || !may_replace(work->output, &work->checked)) throw check_failure;
}

bool plan_band_copy(center_work* work, int threads, int most_threads, band_plan* plan) {
  return plan_bands(&work->in.cinfo, file_size(work->in.file), threads, most_threads, plan);
}

// The window of bands, the scan, each band decoder's state as the file's own
// decoder's is counted, with its block of the file; a stripe's encoder, as the
// file's own encoder is counted, with its strip of canvas rows, for each stripe that
// may be encoded at once (one on each of the most threads, and no more than the window
// of stripes ahead of the join); and those stripes encoded, each judged at half its rows'
// bytes, which is more than quality 60 makes of a photograph.
std::uint64_t band_copy_bytes(const center_work& work, const band_plan& plan) {
  const std::uint64_t image_row = std::uint64_t{work.in.cinfo.image_width} * 3;
  const std::uint64_t canvas_row = std::uint64_t{work.canvas_width} * 3;
  return plan.window_bytes + plan.scan_bytes +
         std::uint64_t(plan.decoders) * (library_fixed + library_rows * image_row + entry_block_bytes) +
         std::min<std::uint64_t>(plan.most_threads + 1, plan.window_bands) *
             (library_fixed + library_rows * canvas_row + row_copy_bytes(work.canvas_width)) +
         std::uint64_t{plan.window_bands} * plan.band_rows * canvas_row / 2;
}

void copy_rows(center_work* work, std::atomic<int>* spare_cores, const band_plan* bands) {
  jpeg_input& in = work->in;
  jpeg_output& out = work->out;
  out.cinfo.err = init_throwing_error_mgr(&out.err);
  jpeg_create_compress(&out.cinfo);
  out.compressor_created = true;
  work->destination_open.emplace(&work->destination, std::move(work->output), work->checked, work->argument_index);
  set_output_format(&out.cinfo, work->canvas_width, work->canvas_height);
  out.cinfo.dest = work->destination_open->get();
  const placement at =
      place_picture(work->canvas_width, work->canvas_height, in.cinfo.image_width, in.cinfo.image_height);
  if (bands)
    decode_in_bands(&in.cinfo, in.file, *bands, &out.cinfo, work->canvas_width, at, spare_cores);
  else
    decode_and_encode(&in.cinfo, &out.cinfo, work->canvas_width, at, spare_cores);
}

void commit_output(center_work* work) { commit_file_destination(&work->destination); }

void center_file(const char* path, std::uint32_t canvas_width, std::uint32_t canvas_height, center_result* result) {
  result->centered = false;
  center_work work(path, canvas_width, canvas_height, -1);
  try {
    if (!open_picture(&work)) return;
    const std::string output_name = make_output_name(path);
    check_output(&work, &output_name, false);
    if (!memory_can_be_had(work.need)) throw std::bad_alloc();
    copy_rows(&work, nullptr, nullptr);
    commit_output(&work);
    result->lines = std::move(work.centered);
    result->centered = true;
  } catch (...) {
    result->lines = std::move(work.failed);
  }
}
