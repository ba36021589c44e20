// The destination manager that creates the output file and writes the compressed
// stream into it in whole 4096-byte blocks and one shorter tail, in stream order.
// A write that stores fewer bytes than asked throws the processing failure; what was
// written stays on disk.
#ifndef PENDROLO_CODEC_FILE_DESTINATION_MGR_H_
#define PENDROLO_CODEC_FILE_DESTINATION_MGR_H_

#include <vector>

#include "codec/jpeg.h"
#include "platform/file_io.h"

const int file_destination_buffer_size = 4096;

struct file_destination_mgr {
  struct jpeg_destination_mgr pub;
  platform_file file;  // invalid_platform_file when the file was not created
  JOCTET buffer[file_destination_buffer_size];
};

// Creates (or truncates) the output file named after `input_path` and sets the
// callbacks. A file that cannot be created is not an error here: the first write
// reports it. Throws the processing failure, creating nothing, when the path has no
// output name or when the output would be one of `inputs` (sorted identities of the
// run's input files). Store the result in the compressor's `dest`.
struct jpeg_destination_mgr* open_file_destination(file_destination_mgr* mgr,
                                                   const char* input_path,
                                                   const std::vector<file_identity>& inputs);

// Closes the output file, if one was created; never deletes it.
void close_file_destination(file_destination_mgr* mgr);

// Holder that runs close_file_destination when it goes out of scope.
class file_destination_holder {
 public:
  file_destination_holder(file_destination_mgr* mgr, const char* input_path,
                          const std::vector<file_identity>& inputs)
      : mgr_(mgr), dest_(open_file_destination(mgr, input_path, inputs)) {}
  ~file_destination_holder() { close_file_destination(mgr_); }
  file_destination_holder(const file_destination_holder&) = delete;
  file_destination_holder& operator=(const file_destination_holder&) = delete;
  struct jpeg_destination_mgr* get() const { return dest_; }

 private:
  file_destination_mgr* mgr_;
  struct jpeg_destination_mgr* dest_;
};

#endif
