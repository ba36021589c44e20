// The error manager given to every codec object: any error the library detects
// leaves the library as the processing failure (a C++ throw through its frames),
// and nothing the library would print ever reaches the user.
#ifndef PENDROLO_CODEC_THROWING_ERROR_MGR_H_
#define PENDROLO_CODEC_THROWING_ERROR_MGR_H_

#include "codec/jpeg.h"

struct throwing_error_mgr {
  struct jpeg_error_mgr pub;
};

// Fills every field of `mgr`. Store the result in the codec object's `err` before
// creating the object; `mgr` must outlive the object.
struct jpeg_error_mgr* init_throwing_error_mgr(throwing_error_mgr* mgr);

#endif
