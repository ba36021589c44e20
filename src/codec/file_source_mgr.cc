#include "codec/file_source_mgr.h"

#include <algorithm>

#include "codec/processing_failure.h"

namespace {

file_source_mgr* source_of(j_decompress_ptr cinfo) { return reinterpret_cast<file_source_mgr*>(cinfo->src); }

void init_source(j_decompress_ptr) {}

// The data has ended: hand the library an EOI and let it make what it can of the
// rest. No warning of our own.
void serve_eoi(file_source_mgr* src) {
  src->left = 0;
  src->pub.next_input_byte = src->eoi;
  src->pub.bytes_in_buffer = 2;
}

// The library asks only once it has used up all it was offered.
boolean fill_input_buffer(j_decompress_ptr cinfo) {
  file_source_mgr* src = source_of(cinfo);
  if (src->left == 0) {
    serve_eoi(src);
    return TRUE;
  }
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(src->left, src->next_read));
  src->next_read = std::min(2 * src->next_read, file_source_block);
  // A file that ends before the size it had when opened is not the file surveyed.
  if (read_fully(src->file, src->block, n) != n) throw check_failure;
  src->left -= n;
  src->pub.next_input_byte = src->block;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

// A skip that reaches or passes the end of the data is the end.
void skip_input_data(j_decompress_ptr cinfo, long num_bytes) {
  file_source_mgr* src = source_of(cinfo);
  std::uint64_t n = static_cast<unsigned long>(num_bytes);
  if (n < src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
    return;
  }
  n -= src->pub.bytes_in_buffer;
  if (n >= src->left) {
    serve_eoi(src);
    return;
  }
  if (!skip_forward(src->file, n)) throw check_failure;
  src->left -= n;
  src->next_read = file_source_first_read;
  src->pub.next_input_byte = src->block;
  src->pub.bytes_in_buffer = 0;
}

void term_source(j_decompress_ptr) {}

}  // namespace

void init_file_source(j_decompress_ptr cinfo, file_source_mgr* mgr, platform_file file, std::uint64_t size) {
  mgr->block = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, file_source_block));
  mgr->pub.next_input_byte = nullptr;
  mgr->pub.bytes_in_buffer = 0;
  mgr->pub.init_source = init_source;
  mgr->pub.fill_input_buffer = fill_input_buffer;
  mgr->pub.skip_input_data = skip_input_data;
  mgr->pub.resync_to_restart = jpeg_resync_to_restart;
  mgr->pub.term_source = term_source;
  mgr->file = file;
  mgr->left = size;
  mgr->size = size;
  mgr->next_read = file_source_first_read;
  mgr->eoi[0] = 0xFF;
  mgr->eoi[1] = JPEG_EOI;
  cinfo->src = &mgr->pub;
}

std::uint64_t file_source_offset(j_decompress_ptr cinfo) {
  const file_source_mgr* src = source_of(cinfo);
  return src->size - src->left - src->pub.bytes_in_buffer;
}
