// Places a picture in the middle of a white canvas. When a margin is odd, its extra
// column goes to the right and its extra row to the bottom.
#ifndef PENDROLO_CENTERING_PLACEMENT_H_
#define PENDROLO_CENTERING_PLACEMENT_H_

#include <cstddef>
#include <cstdint>

// Both buffers hold 3 bytes a pixel, rows top to bottom with no padding; the picture
// (width x height) must fit the canvas. Every canvas byte is written: the picture's
// own, or 255.
void place_on_white(unsigned char* canvas, std::uint32_t canvas_width, std::uint32_t canvas_height,
                    const unsigned char* picture, std::uint32_t width, std::uint32_t height);

#endif
