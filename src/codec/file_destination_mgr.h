// The destination manager that writes the compressed stream in whole 4096-byte
// blocks and one shorter tail, in stream order, to a temporary file beside the
// output, which takes the output's name only once the stream is complete. A write
// that stores fewer bytes than asked throws the processing failure, and whatever had
// the output's name before stays as it was.
#ifndef PENDROLO_CODEC_FILE_DESTINATION_MGR_H_
#define PENDROLO_CODEC_FILE_DESTINATION_MGR_H_

#include <atomic>
#include <vector>

#include "codec/jpeg.h"
#include "platform/file_io.h"
#include "platform/replace_file.h"

const int file_destination_buffer_size = 4096;

struct file_destination_mgr {
  struct jpeg_destination_mgr pub;
  file_replacement output;  // output.file is invalid_platform_file when none was made
  JOCTET buffer[file_destination_buffer_size];
};

// What the run knows that decides whether an output may be written.
struct output_rules {
  // The sorted identities of the run's input files. An output name that leads to one
  // is refused unless that file is an earlier output of this program.
  const std::vector<file_identity>& inputs;
  // The run has already written this output for a different input file.
  bool written_for_other_input;
  // Where the run learns that the output is in place, in the step that gives it its
  // name, so a stop right after it knows; may be null.
  std::atomic<bool>* in_place;
};

// Starts the output named after `input_path` and sets the callbacks. A file that
// cannot be created is not an error here: the first write reports it. Throws the
// processing failure, creating nothing, when the path has no output name, when the
// rules refuse the output, or when the name leads to something other than a regular
// file (a folder, a FIFO, a device). Store the result in the compressor's `dest`.
struct jpeg_destination_mgr* open_file_destination(file_destination_mgr* mgr,
                                                   const char* input_path,
                                                   const output_rules& rules);

// Once jpeg_finish_compress has returned: puts the output in place, or throws the
// processing failure when it cannot be (the output's name then keeps what it had).
void commit_file_destination(file_destination_mgr* mgr);

// Closes the output and, unless it was committed, removes what was written of it.
void close_file_destination(file_destination_mgr* mgr);

// Holder that runs close_file_destination when it goes out of scope.
class file_destination_holder {
 public:
  file_destination_holder(file_destination_mgr* mgr, const char* input_path,
                          const output_rules& rules)
      : mgr_(mgr), dest_(open_file_destination(mgr, input_path, rules)) {}
  ~file_destination_holder() { close_file_destination(mgr_); }
  file_destination_holder(const file_destination_holder&) = delete;
  file_destination_holder& operator=(const file_destination_holder&) = delete;
  struct jpeg_destination_mgr* get() const { return dest_; }

 private:
  file_destination_mgr* mgr_;
  struct jpeg_destination_mgr* dest_;
};

#endif
