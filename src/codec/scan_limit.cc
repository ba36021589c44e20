#include "codec/scan_limit.h"

#include "codec/processing_failure.h"

namespace {

// The library calls this as it goes through the data, scan by scan.
void check_scan_count(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > max_scans)
    throw library_failure;
}

}  // namespace

struct jpeg_progress_mgr* init_scan_limit(scan_limit_mgr* mgr) {
  mgr->pub.progress_monitor = check_scan_count;
  mgr->pub.pass_counter = 0;
  mgr->pub.pass_limit = 0;
  mgr->pub.completed_passes = 0;
  mgr->pub.total_passes = 0;
  return &mgr->pub;
}
