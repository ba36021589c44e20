/*
 * The library fills the buffer. Each time it is full, empty_output_buffer writes it as one block,
 * and term_destination writes what is left once compression ends. write_block counts the bytes
 * written since the last request to start writing out, and makes that request once they reach 256
 * KiB.
 */
#include "codec/file_destination_mgr.h"

#include <utility>

#include "codec/processing_failure.h"

namespace {

file_destination_mgr* destination_of(j_compress_ptr cinfo) {
  return reinterpret_cast<file_destination_mgr*>(cinfo->dest);
}

void rewind_buffer(file_destination_mgr* dest) {
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = file_destination_buffer_size;
}

// Sixty-four full blocks of 4096 bytes make 262144, the threshold, so the request to start writing
// out follows each 64th block.
void write_block(file_destination_mgr* dest, std::size_t n) {
  if (write_fully(dest->output.file, dest->buffer, n) != n) throw library_failure;
  dest->not_written_out += n;
  if (dest->not_written_out >= file_destination_writeout_bytes) {
    start_writing_out(dest->output.file);
    dest->not_written_out = 0;
  }
}

void init_destination(j_compress_ptr cinfo) { rewind_buffer(destination_of(cinfo)); }

// Called only when the buffer is full, so all of it goes out whatever free_in_buffer says.
boolean empty_output_buffer(j_compress_ptr cinfo) {
  file_destination_mgr* dest = destination_of(cinfo);
  write_block(dest, file_destination_buffer_size);
  rewind_buffer(dest);
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  file_destination_mgr* dest = destination_of(cinfo);
  // With 1000 bytes still free, 3096 are written; the rewind after means a second call writes
  // nothing.
  std::size_t n = file_destination_buffer_size - dest->pub.free_in_buffer;
  if (n != 0) write_block(dest, n);
  rewind_buffer(dest);
}

}  // namespace

struct jpeg_destination_mgr* open_file_destination(file_destination_mgr* mgr, held_name output,
                                                   const replaced_file& checked, int argument) {
  begin_output(&mgr->output, std::move(output), checked, argument);
  mgr->pub.init_destination = init_destination;
  mgr->pub.empty_output_buffer = empty_output_buffer;
  mgr->pub.term_destination = term_destination;
  return &mgr->pub;
}

void commit_file_destination(file_destination_mgr* mgr) {
  if (!finish_output(&mgr->output)) throw library_failure;
}

void close_file_destination(file_destination_mgr* mgr) { abandon_output(&mgr->output); }
