// Pass 2 over the arguments: every file centred on the canvas, its line printed in
// argument order. What one file's output may replace is settled against the whole
// run: never an input of the run (unless it is an earlier output), never an output
// the run has written for a different input file.
//
// The files are spread over one worker thread per core the process may run on; on
// one core they are centred one after another on the calling thread. Any two files
// may be centred at the same time except files that touch a common name (one's
// input or output is the other's input or output): those run in argument order, so
// every rule above decides as it does on one core. A file that runs out of memory
// beside others is centred again with the pass to itself. Each center_file call
// owns all it uses; the workers share only the pass's record, under its one lock,
// and that record is what orders the console text, admits memory and keeps the
// outputs written. The console text and the files left are those of a run on one
// core, and each file's bookkeeping costs the same however large the batch.
#ifndef PENDROLO_DRIVER_CENTERING_PASS_H_
#define PENDROLO_DRIVER_CENTERING_PASS_H_

#include <cstdint>

#include "platform/arguments.h"

// Looks at the files as they are when it is called, after the user's answer. An
// argument that is not exact gets the error line and is never opened. `workers` is
// the number of files that may be centred at once.
void run_centering_pass(const program_arguments& args, std::uint32_t canvas_width, std::uint32_t canvas_height,
                        int workers);

#endif
