// Pass 2 for one file: the picture, unscaled, in the middle of a white canvas of the
// surveyed size, written beside the input as NAME-center.jpg at quality 60. The
// input is read a block at a time and the canvas goes from the decoder to the encoder
// a strip of rows at a time, so a file holds one strip and the library's state (and
// a multi-scan file its coefficients), whatever the size of the file or the canvas.
#ifndef PENDROLO_CENTERING_CENTER_FILE_H_
#define PENDROLO_CENTERING_CENTER_FILE_H_

#include <cstdint>
#include <string>

#include "centering/memory_gate.h"

// What the driver tells center_file about the run around the file.
struct center_context {
  bool written_for_other_input;    // the run wrote this file's output for another input
  int argument;                    // the file's place among the run's arguments; -1 for none
  memory_gate* memory;             // asked once for the file's memory, before any of it is allocated
};

// What center_file tells the driver.
struct center_result {
  std::string lines;  // the file's console text: its one line, or nothing
  bool centered;      // its output is in place
};

// The line of a file whose output is in place.
std::string centered_line(const char* path);

// Writes centered_line(path) to `result->lines` once the output is in place.
// A file that cannot be opened is passed over without a word; any other failure
// writes the error line, and whatever had the output's name stays as it was. A
// picture larger than the canvas, a file whose memory the gate refuses (asked once
// the header is read, for all the file will hold), or an output the rules refuse
// (centering/output_rules.h) fails before anything is created. Everything the call
// acquires it releases before it returns.
void center_file(const char* path, std::uint32_t canvas_width, std::uint32_t canvas_height,
                 const center_context& context, center_result* result);

#endif
