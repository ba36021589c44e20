// Where a picture stands in the middle of a white canvas: the white rows above and
// below it, and the white bytes left and right of each of its rows. When a margin is
// odd, its extra column goes to the right and its extra row to the bottom.
#ifndef PENDROLO_CENTERING_PLACEMENT_H_
#define PENDROLO_CENTERING_PLACEMENT_H_

#include <cstddef>
#include <cstdint>

// The byte count of a pixel buffer of `width` x `height` pixels, 3 bytes each. Throws
// the processing failure when it does not fit in a size_t (on a 32-bit build).
std::size_t pixel_buffer_bytes(std::uint32_t width, std::uint32_t height);

struct placement {
  std::uint32_t top, bottom;           // white rows
  std::size_t left_bytes, right_bytes;  // white bytes beside each picture row
};

// The picture (width x height) must fit the canvas.
placement place_picture(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t width,
                        std::uint32_t height);

#endif
