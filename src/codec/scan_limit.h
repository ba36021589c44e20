// The progress manager that stops a decode after too many scans. Every scan of a
// progressive file walks the picture's whole coefficient buffer, so a small file of
// thousands of scans could hold a run for minutes; real encoders write at most a few
// dozen.
#ifndef PENDROLO_CODEC_SCAN_LIMIT_H_
#define PENDROLO_CODEC_SCAN_LIMIT_H_

#include "codec/jpeg.h"

const int max_scans = 500;

struct scan_limit_mgr {
  struct jpeg_progress_mgr pub;
};

// Store the result in the decompressor's `progress`: a stream that reaches scan
// max_scans + 1 throws the processing failure there.
struct jpeg_progress_mgr* init_scan_limit(scan_limit_mgr* mgr);

#endif
