/*
 * Sets the compressor for three-component RGB rows of the given size, at quality 60.
 */
#include "codec/output_format.h"

namespace {

const int output_quality = 60;

}  // namespace

void set_output_format(j_compress_ptr cinfo, std::uint32_t width, std::uint32_t height) {
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it must come after it.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, output_quality, FALSE);
}
