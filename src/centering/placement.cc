#include "centering/placement.h"

#include <cstring>

#include "codec/processing_failure.h"

std::size_t pixel_buffer_bytes(std::uint32_t width, std::uint32_t height) {
  std::size_t row, bytes;
  if (__builtin_mul_overflow(std::size_t{width}, std::size_t{3}, &row) ||
      __builtin_mul_overflow(row, std::size_t{height}, &bytes))
    throw check_failure;
  return bytes;
}

void place_on_white(unsigned char* canvas, std::uint32_t canvas_width, std::uint32_t canvas_height,
                    const unsigned char* picture, std::uint32_t width, std::uint32_t height) {
  const std::size_t canvas_row = std::size_t{canvas_width} * 3;
  const std::size_t picture_row = std::size_t{width} * 3;
  const std::size_t x0 = (canvas_width - width) >> 1;
  const std::size_t y0 = (canvas_height - height) >> 1;
  const std::size_t left = x0 * 3;
  const std::size_t right = canvas_row - left - picture_row;
  // Only the margins are whitened: the picture's area is written once, by the copy.
  std::memset(canvas, 255, y0 * canvas_row);
  unsigned char* row = canvas + y0 * canvas_row;
  for (std::size_t r = 0; r < height; ++r, row += canvas_row) {
    std::memset(row, 255, left);
    std::memcpy(row + left, picture + r * picture_row, picture_row);
    std::memset(row + left + picture_row, 255, right);
  }
  std::memset(row, 255, (canvas_height - y0 - height) * canvas_row);
}
