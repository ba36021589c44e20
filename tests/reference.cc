/*
 * Builds the expected bytes of a centred output by piping djpeg, pnmpad and cjpeg through the
 * shell, so a test can compare the tool's file with theirs to the byte.
 */
#include "reference.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "jpeg_fixture.h"

std::vector<unsigned char> reference_center(const std::string& input, unsigned w, unsigned h,
                                            unsigned cw, unsigned ch, const std::string& scratch) {
  // Left and top take the smaller half of an odd margin: a 20 wide picture on a 31 wide canvas
  // gets 5 columns left and 6 right, and cw below w would wrap.
  unsigned x0 = (cw - w) / 2, y0 = (ch - h) / 2;
  std::string command = "djpeg -ppm '" + input + "' 2>/dev/null | pnmpad -white -left " +
                        std::to_string(x0) + " -right " + std::to_string(cw - w - x0) + " -top " +
                        std::to_string(y0) + " -bottom " + std::to_string(ch - h - y0) +
                        " | cjpeg -quality 60 > '" + scratch + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("reference tools failed");
  std::vector<unsigned char> bytes = read_bytes(scratch);
  std::remove(scratch.c_str());
  return bytes;
}
