// Pass 2 over the arguments: every file centred on the canvas, its line printed in
// argument order. What one file's output may replace is settled against the whole
// run by the ledger of centering/output_rules.h.
//
// The files are spread over one worker thread per core the process may run on; on
// one core they are centred one after another on the calling thread. Any two files
// may be centred at the same time except files that touch a common name (one's
// input or output is the other's input or output): those run in argument order, so
// every rule decides as it does on one core. A file asks for its memory once its
// header is read and its output allowed, and waits, holding none, until it can have
// it; one core and all refuse the same files. Each file's work owns the file's own
// data, and reads the output name made for it once before the pass starts, which
// nothing changes after; what the workers share, and what guards it:
//   - the pass's record (its name order, the ledger's written outputs, the count of
//     files done), under the pass's one lock;
//   - the memory pool, under its own lock;
//   - the ordered console lines, under their own lock, taken after the pass's; the
//     main thread prints them;
//   - the platform's record of the outputs under way and in place (platform/stop.h),
//     under its lock;
//   - the earlier-output headers and the folders known to fold case, fixed once
//     made or guarded where they are kept.
// The console text and the files left are those of a run on one core, and each
// file's bookkeeping costs the same however large the batch.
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
