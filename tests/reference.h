// What the distribution's reference tools make of a picture centred on a white
// canvas, for tests that compare outputs to the byte.
#ifndef PENDROLO_TESTS_REFERENCE_H_
#define PENDROLO_TESTS_REFERENCE_H_

#include <string>
#include <vector>

// djpeg, pnmpad and cjpeg over `input` (w x h) on a cw x ch canvas: decoded with the
// same defaults, padded by the same offsets, encoded at quality 60. `scratch` is a
// path the result may be written to.
std::vector<unsigned char> reference_center(const std::string& input, unsigned w, unsigned h,
                                            unsigned cw, unsigned ch, const std::string& scratch);

#endif
