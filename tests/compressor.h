// The rows of a canvas encoded in the output format, for tests and benchmarks that
// drive the library by hand.
#ifndef PENDROLO_TESTS_COMPRESSOR_H_
#define PENDROLO_TESTS_COMPRESSOR_H_

#include <cstdint>

#include "codec/jpeg.h"
#include "codec/output_format.h"
#include "codec/codec_objects.h"

// Encodes rows `first` up to `end` of the RGB canvas at `pixels`, `width` wide, as a
// picture of their own in the output format, changed by `tweak` where there is one,
// through `dest`.
inline void encode_canvas_rows(j_compress_ptr cinfo, jpeg_destination_mgr* dest, const unsigned char* pixels,
                               std::uint32_t width, std::uint32_t first, std::uint32_t end,
                               void (*tweak)(j_compress_ptr) = nullptr) {
  set_output_format(cinfo, width, end - first);
  if (tweak) tweak(cinfo);
  cinfo->dest = dest;
  jpeg_start_compress(cinfo, TRUE);
  for (std::uint32_t y = first; y < end; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t{y} * width * 3);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
}

#endif
