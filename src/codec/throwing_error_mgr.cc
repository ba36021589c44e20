#include "codec/throwing_error_mgr.h"

#include "codec/processing_failure.h"

namespace {

[[noreturn]] void throw_on_error(j_common_ptr) { throw library_failure; }

// Warnings and trace messages are dropped: decoding goes on with whatever the
// library makes of the data.
void drop_message(j_common_ptr, int) {}
void drop_output(j_common_ptr) {}
void drop_format(j_common_ptr, char*) {}
void drop_reset(j_common_ptr) {}

}  // namespace

struct jpeg_error_mgr* init_throwing_error_mgr(throwing_error_mgr* mgr) {
  struct jpeg_error_mgr* err = &mgr->pub;
  err->error_exit = throw_on_error;
  err->emit_message = drop_message;
  err->output_message = drop_output;
  err->format_message = drop_format;
  err->reset_error_mgr = drop_reset;
  err->msg_code = 0;
  err->trace_level = 0;
  err->num_warnings = 0;
  err->jpeg_message_table = nullptr;
  err->last_jpeg_message = -1;
  err->addon_message_table = nullptr;
  err->first_addon_message = 0;
  err->last_addon_message = 0;
  return err;
}
