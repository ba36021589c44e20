// Pass 2 over the arguments: every file centred on the canvas, its line printed in
// argument order. What one file's output may replace is settled against the whole
// run: never an input of the run (unless it is an earlier output), never an output
// the run has written for a different input file.
#ifndef PENDROLO_DRIVER_CENTERING_PASS_H_
#define PENDROLO_DRIVER_CENTERING_PASS_H_

#include <cstdint>

// Looks at the files as they are when it is called, after the user's answer.
void run_centering_pass(char* const* paths, int count, std::uint32_t canvas_width,
                        std::uint32_t canvas_height);

#endif
