/*
 * Reads one file's header through read_header, raises the running canvas size to fit it, and
 * prints its size line; any thrown failure, a refused argument included, prints the error line
 * made beforehand instead.
 */
#include "centering/measure_file.h"

#include <string>

#include "centering/header_stage.h"
#include "codec/processing_failure.h"
#include "platform/console.h"
#include "platform/file_io.h"

void measure_file(const char* path, std::uint32_t* width, std::uint32_t* height) {
  // Made before anything can fail: an allocation failure in the handler would leave
  // the routine.
  const std::string failed = failure_line(path);
  jpeg_input in;
  try {
    held_name argument;
    const hold_outcome held = hold_argument(path, &argument);
    if (held == name_refused) throw check_failure;
    // A missing argument or a file that cannot be opened returns here with no line printed.
    if (held == name_missing || !read_header(&in, argument)) return;
    // Each side grows on its own: 800x600 and then 600x900 leave a canvas of 800x900.
    if (in.cinfo.image_width > *width) *width = in.cinfo.image_width;
    if (in.cinfo.image_height > *height) *height = in.cinfo.image_height;
    print_text(" Image: " + std::to_string(static_cast<int>(in.cinfo.image_width)) + "x" +
               std::to_string(static_cast<int>(in.cinfo.image_height)) + " ... " + shown_path(path) + "\n");
  } catch (...) {
    print_text(failed);
  }
}
