// Pass 1 for one file: read its header and grow the canvas so the picture fits. It
// reads the header and little more: the segments the library skips are passed over.
#ifndef PENDROLO_CENTERING_MEASURE_FILE_H_
#define PENDROLO_CENTERING_MEASURE_FILE_H_

#include <cstdint>

// Prints " Image: WxH ... PATH" and raises *width and *height, each on its own, to
// the picture's size. A file that cannot be opened is passed over without a word;
// any other failure prints the error line and leaves both counts as they were.
void measure_file(const char* path, std::uint32_t* width, std::uint32_t* height);

#endif
