// A compressor and a decompressor, each with an error manager of its own that throws
// (codec/throwing_error_mgr.h), for work that makes its own codec objects: created
// with the holder, destroyed with it.
#ifndef PENDROLO_CODEC_CODEC_OBJECTS_H_
#define PENDROLO_CODEC_CODEC_OBJECTS_H_

#include <cstring>

#include "codec/jpeg.h"
#include "codec/throwing_error_mgr.h"

struct compressor {
  throwing_error_mgr err;
  jpeg_compress_struct cinfo;
  compressor() {
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = init_throwing_error_mgr(&err);
    jpeg_create_compress(&cinfo);
  }
  ~compressor() { jpeg_destroy_compress(&cinfo); }
  compressor(const compressor&) = delete;
  compressor& operator=(const compressor&) = delete;
};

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
