// Places a picture in the middle of a white canvas. When a margin is odd, its extra
// column goes to the right and its extra row to the bottom.
#ifndef PENDROLO_CENTERING_PLACEMENT_H_
#define PENDROLO_CENTERING_PLACEMENT_H_

#include <cstddef>
#include <cstdint>

// The byte count of a pixel buffer of `width` x `height` pixels. Throws the
// processing failure when it does not fit in a size_t (on a 32-bit build).
std::size_t pixel_buffer_bytes(std::uint32_t width, std::uint32_t height);

// Both buffers hold 3 bytes a pixel, rows top to bottom with no padding; the picture
// (width x height) must fit the canvas. Every canvas byte is written: the picture's
// own, or 255.
void place_on_white(unsigned char* canvas, std::uint32_t canvas_width, std::uint32_t canvas_height,
                    const unsigned char* picture, std::uint32_t width, std::uint32_t height);

#endif
