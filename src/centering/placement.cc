/*
 * Computes pixel-buffer byte counts with overflow checks, and the white margins that centre a
 * picture on a canvas it fits.
 */
#include "centering/placement.h"

#include "codec/processing_failure.h"

std::size_t pixel_buffer_bytes(std::uint32_t width, std::uint32_t height) {
  std::size_t row, bytes;
  if (__builtin_mul_overflow(std::size_t{width}, std::size_t{3}, &row) ||
      __builtin_mul_overflow(row, std::size_t{height}, &bytes))
    throw check_failure;
  return bytes;
}

placement place_picture(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
                        std::uint32_t height) {
  // With a canvas 101 wide and a picture 50 wide, x0 = 51 >> 1 = 25, the right margin is 26, and
  // the margins come to 75 and 78 bytes.
  const std::uint32_t x0 = (canvas_width - width) >> 1, y0 = (canvas_height - height) >> 1;
  return {y0, canvas_height - height - y0, std::size_t{x0} * 3, std::size_t{canvas_width - width - x0} * 3};
}
