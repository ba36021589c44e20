// The destination manager that writes the compressed stream in whole 4096-byte
// blocks and one shorter tail, in stream order, to a temporary file beside the
// output, which takes the output's name only once the stream is complete. A write
// that stores fewer bytes than asked throws the processing failure, and whatever had
// the output's name before stays as it was.
#ifndef PENDROLO_CODEC_FILE_DESTINATION_MGR_H_
#define PENDROLO_CODEC_FILE_DESTINATION_MGR_H_

#include <string>
#include <utility>

#include "codec/jpeg.h"
#include "platform/file_io.h"
#include "platform/output_file.h"

const int file_destination_buffer_size = 4096;
// How much is written before the system is asked to start writing it to the disk,
// so that the output's data goes to the disk while the rest is encoded.
const std::size_t file_destination_writeout_bytes = std::size_t{256} << 10;

struct file_destination_mgr {
  struct jpeg_destination_mgr pub;
  output_file output;
  std::size_t not_written_out = 0;  // bytes written since the last start_writing_out
  JOCTET buffer[file_destination_buffer_size];
};

// Starts the output at `output`, held by hold_beside, and sets the callbacks. Whether the output may be
// written at all is the caller's to settle first (centering/output_rules.h), and
// `checked` what it found there, which the output replaces only while it is still
// so. A file that cannot be created is not an error here: the first write reports it.
// `argument` is the run's argument the output is made for (-1 for none), whose
// output a stop then tells as in place once it has its name (platform/stop.h).
// Store the result in the compressor's `dest`.
struct jpeg_destination_mgr* open_file_destination(file_destination_mgr* mgr, held_name output,
                                                   const replaced_file& checked, int argument);

// Once jpeg_finish_compress has returned: puts the output in place, or throws the
// processing failure when it cannot be (the output's name then keeps what it had).
void commit_file_destination(file_destination_mgr* mgr);

// Closes the output and, unless it was committed, removes what was written of it.
void close_file_destination(file_destination_mgr* mgr);

// Holder that runs close_file_destination when it goes out of scope.
class file_destination_holder {
 public:
  file_destination_holder(file_destination_mgr* mgr, held_name output, const replaced_file& checked, int argument)
      : mgr_(mgr), dest_(open_file_destination(mgr, std::move(output), checked, argument)) {}
  ~file_destination_holder() { close_file_destination(mgr_); }
  file_destination_holder(const file_destination_holder&) = delete;
  file_destination_holder& operator=(const file_destination_holder&) = delete;
  struct jpeg_destination_mgr* get() const { return dest_; }

 private:
  file_destination_mgr* mgr_;
  struct jpeg_destination_mgr* dest_;
};

#endif
