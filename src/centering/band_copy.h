// The rows of one picture of a single baseline scan decoded in bands of rows on
// several threads at once, and the canvas encoded in stripes of rows on the same
// threads, the calling thread joining the stripes into the output: where cores are
// spare, the decoding and the encoding that take one file's time are spread over
// them. Each stripe is encoded from the same rows as on one thread, and the stripes
// joined are the same bytes as one encoder makes, so the output is the same to the
// byte; the file's errors are the same too, since every row is decoded from the
// same data by the library.
#ifndef PENDROLO_CENTERING_BAND_COPY_H_
#define PENDROLO_CENTERING_BAND_COPY_H_

#include <atomic>
#include <cstdint>

#include "centering/placement.h"
#include "codec/jpeg.h"
#include "platform/file_io.h"

// A file's decoding in bands on `threads` threads beside its worker, and on as many
// as `most_threads` as cores of the run's come spare, and what it holds at once
// besides what a file holds on one thread: the window of bands and the library's
// state and a block of the file for each band's decoder, and what the scan holds;
// a stripe's encoder on each thread, and the stripes, of band_rows canvas rows,
// encoded ahead of the join, window_bands at most. All of it is judged for the most
// threads.
struct band_plan {
  int threads, most_threads;
  std::uint32_t band_rows, window_bands;
  std::uint64_t file_size;  // the input's, as its header was read
  std::uint64_t window_bytes;
  int decoders;              // at once, each with its own block of the file
  std::uint64_t scan_bytes;  // the parts' blocks of the file and the entries they find
};

// Whether `in`, just past its header, of a file of `file_size` bytes, can be decoded
// in bands on `threads` threads beside its worker (at least one), growing to
// `most_threads` (at least two); fills `plan` when it can.
bool plan_bands(j_decompress_ptr in, std::uint64_t file_size, int threads, int most_threads, band_plan* plan);

// Decodes the picture of `in`, just past its header and reading from the file `file`
// through the file's source manager, in bands as `plan` says, the other bands' data
// read from the file at offsets, and encodes the canvas in stripes, joined into
// `out`'s destination (`out` has its format and destination set), the picture
// at `at` on a canvas `canvas_width` wide. A failure anywhere ends every thread and
// is thrown on the calling thread as the processing failure once none runs any more;
// the output is then incomplete. Where the file cannot be read so, it goes through
// row_copy.h's one thread. `spare_cores` counts the run's cores nothing else will run
// on (null for none): while bands are left to decode, a thread more is begun on each
// one that comes spare, up to the plan's most threads, and the core is given back as
// that thread ends.
void decode_in_bands(j_decompress_ptr in, platform_file file, const band_plan& plan, j_compress_ptr out,
                     std::uint32_t canvas_width, const placement& at, std::atomic<int>* spare_cores);

#endif
