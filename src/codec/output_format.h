// What every output file is: the canvas as a baseline JFIF file at quality 60, with
// the library's defaults for everything else. Every output therefore opens with the
// same 623 bytes of headers, apart from the four bytes of its size, which is how an
// earlier output is told from a picture that only carries an output's name
// (centering/output_rules.h).
#ifndef PENDROLO_CODEC_OUTPUT_FORMAT_H_
#define PENDROLO_CODEC_OUTPUT_FORMAT_H_

#include <cstdint>

#include "codec/jpeg.h"

// Sets the compressor up for a canvas of `width` x `height` RGB pixels.
void set_output_format(j_compress_ptr cinfo, std::uint32_t width, std::uint32_t height);

#endif
