// The JPEG library's interface, included the one way the program needs it: jpeglib.h
// expects stdio's declarations before it, and jerror.h its types.
#ifndef PENDROLO_CODEC_JPEG_H_
#define PENDROLO_CODEC_JPEG_H_

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#endif
