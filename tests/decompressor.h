// A decompressor with the program's error manager, for tests that drive the library
// by hand.
#ifndef PENDROLO_TESTS_DECOMPRESSOR_H_
#define PENDROLO_TESTS_DECOMPRESSOR_H_

#include <cstring>

#include "codec/jpeg.h"
#include "codec/throwing_error_mgr.h"

// Destroyed with the holder.
struct decompressor {
  throwing_error_mgr err;
  jpeg_decompress_struct cinfo;
  decompressor() {
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = init_throwing_error_mgr(&err);
    jpeg_create_decompress(&cinfo);
  }
  ~decompressor() { jpeg_destroy_decompress(&cinfo); }
  decompressor(const decompressor&) = delete;
  decompressor& operator=(const decompressor&) = delete;
};

#endif
