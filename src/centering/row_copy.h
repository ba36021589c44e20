// The rows of one picture from its decoder, onto its white canvas, to its encoder:
// on the calling thread a strip at a time, and wherever a core is spare, from the
// start or from the next strip on, with the decoder on a thread of its own filling a
// small ring of strips that the encoder on the calling thread empties. The encoder is
// handed the same rows either way, so the output is the same to the byte.
#ifndef PENDROLO_CENTERING_ROW_COPY_H_
#define PENDROLO_CENTERING_ROW_COPY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "centering/placement.h"
#include "codec/jpeg.h"

// The bytes decode_and_encode allocates for a canvas `canvas_width` wide, on one
// thread or two: the ring's strips and one white row, in one block.
std::size_t row_copy_bytes(std::uint32_t canvas_width);

// Runs `in`, just past its header, and `out`, its format and destination set, each
// from its start to its finish, the picture at `at` on a canvas `canvas_width` wide.
// `spare_cores` counts the cores nothing else will run on (null for none): the
// decoder takes one for a thread of its own as soon as one is spare, if a thread can
// be started, and gives it back as that thread ends. A failure on either side ends
// both and is thrown on the calling thread as the processing failure once neither
// runs any more; the output is then incomplete.
void decode_and_encode(j_decompress_ptr in, j_compress_ptr out, std::uint32_t canvas_width, const placement& at,
                       std::atomic<int>* spare_cores);

#endif
