// Pass 2 for one file: the picture, unscaled, in the middle of a white canvas of the
// surveyed size, written beside the input as NAME-center.jpg at quality 60.
#ifndef PENDROLO_CENTERING_CENTER_FILE_H_
#define PENDROLO_CENTERING_CENTER_FILE_H_

#include <cstdint>
#include <vector>

#include "platform/file_io.h"

// Prints " Picture centered: PATH" once the output is written. A file that cannot be
// opened is passed over without a word; any other failure prints the error line,
// and an output already created then stays as written so far. A picture larger
// than the canvas, or an output name that leads to one of `inputs` (the sorted
// identities of the run's input files), fails before anything is created.
void center_file(const char* path, std::uint32_t canvas_width, std::uint32_t canvas_height,
                 const std::vector<file_identity>& inputs);

#endif
