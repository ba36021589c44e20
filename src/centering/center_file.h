// Pass 2 for one file: the picture, unscaled, in the middle of a white canvas of the
// surveyed size, written beside the input as NAME-center.jpg at quality 60. The
// input is read a block at a time and the canvas goes from the decoder to the encoder
// a strip of rows at a time (centering/row_copy.h), so a file holds a few strips and
// the library's state (and a multi-scan file its coefficients), whatever the size of
// the file or the canvas; one decoded in bands on spare cores (centering/band_copy.h)
// holds a window of bands of at most 40 MiB besides, and the canvas's stripes
// encoded ahead of their join.
//
// The work is done in stages that its caller drives, each check before the work it
// guards: a file that a check refuses has read its header and nothing more, and
// holds nothing but the library's header state. A center_work goes through, in order:
//   - opened (open_picture): the argument's folder held, the header read, the picture
//     found to fit the canvas, and `need` what the rest of the work holds at once;
//   - checked (check_output): the output held beside the input and found by the
//     output rules (centering/output_rules.h) to be one it may write; nothing made;
//   - admitted: the caller has been granted `need` (by the run's memory pool, or by
//     memory_can_be_had for a file on its own);
//   - copied (copy_rows): the decoder's rows encoded on the canvas into the output's
//     temporary file, where cores are spare and the caller was granted what it
//     holds more, with the decoding in bands (plan_band_copy);
//   - committed (commit_output): the output has its name.
// Each stage throws the processing failure or the allocation failure; the caller's
// one catch-all for the file takes either and gives the file `failed`. The record's
// end releases whatever the stages reached, the temporary file first and the input
// last.
#ifndef PENDROLO_CENTERING_CENTER_FILE_H_
#define PENDROLO_CENTERING_CENTER_FILE_H_

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "centering/band_copy.h"
#include "centering/header_stage.h"
#include "centering/memory_gate.h"
#include "codec/file_destination_mgr.h"
#include "platform/file_io.h"
#include "platform/output_file.h"

// Destroys the compressor, once created, when the work ends.
struct jpeg_output {
  throwing_error_mgr err;  // its own: the decoder may run on another thread
  struct jpeg_compress_struct cinfo;
  bool compressor_created;

  jpeg_output();
  ~jpeg_output();
  jpeg_output(const jpeg_output&) = delete;
  jpeg_output& operator=(const jpeg_output&) = delete;
};

// One file's work, from its path to its output in place. Members are released in
// the reverse of their order here.
struct center_work {
  const char* path;
  std::uint32_t canvas_width, canvas_height;
  // The file's place among the run's arguments, by which a stop tells its output in
  // place; -1 for none.
  int argument_index;
  // The file's console text, either way, made before anything can fail: a second
  // allocation failure in the handler would leave it.
  std::string centered, failed;

  jpeg_input in;          // opened
  held_name argument;     // opened: the argument's folder, walked once
  memory_need need;       // opened
  held_name output;       // checked
  replaced_file checked;  // checked: what is at the output's name, as judged
  jpeg_output out;        // copied
  file_destination_mgr destination;
  std::optional<file_destination_holder> destination_open;

  center_work(const char* input_path, std::uint32_t width, std::uint32_t height, int index);
  center_work(const center_work&) = delete;
  center_work& operator=(const center_work&) = delete;
};

// The line of a file whose output is in place.
std::string centered_line(const char* path);

// False, having read nothing, when the file cannot be opened: it is passed over
// without a word. Otherwise the header is read and the picture fits the canvas (one
// that grew since the survey throws), or it throws.
bool open_picture(center_work* work);

// Throws the processing failure unless the output named `output_name` (null for a
// path that has none, codec/output_name.h) may be created or replaced: the rules'
// verdict, and `written_for_other_input`, the run's word that it wrote that output
// for another input. Creates nothing.
void check_output(center_work* work, const std::string* output_name, bool written_for_other_input);

// Once the work is admitted: whether its decoding can be spread in bands
// (centering/band_copy.h) over `threads` threads beside the worker, and over as many
// as `most_threads` as the run's cores come spare, filling `plan`, and what that
// holds beyond `need`.
bool plan_band_copy(center_work* work, int threads, int most_threads, band_plan* plan);
std::uint64_t band_copy_bytes(const center_work& work, const band_plan& plan);

// Once the work is granted its need: decodes the picture onto the canvas and encodes
// the canvas into the output's temporary file: in bands as `bands` says when it is
// not null (and that much more is granted), taking more of `spare_cores` as they come
// spare, or else with the decoder beside the encoder on a thread of its own wherever
// one of `spare_cores` is spare (centering/row_copy.h).
void copy_rows(center_work* work, std::atomic<int>* spare_cores, const band_plan* bands);

// Puts the output in place, or throws when it cannot be: its name keeps what it had.
void commit_output(center_work* work);

// What center_file tells its caller.
struct center_result {
  std::string lines;  // the file's console text: its one line, or nothing
  bool centered;      // its output is in place
};

// A file on its own, through every stage, its need judged by memory_can_be_had:
// writes centered_line(path) to `result->lines` once the output is in place, the
// error line for any failure, nothing for a file that cannot be opened.
void center_file(const char* path, std::uint32_t canvas_width, std::uint32_t canvas_height, center_result* result);

#endif
