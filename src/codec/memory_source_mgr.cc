#include "codec/memory_source_mgr.h"

namespace {

memory_source_mgr* source_of(j_decompress_ptr cinfo) {
  return reinterpret_cast<memory_source_mgr*>(cinfo->src);
}

void init_source(j_decompress_ptr cinfo) {
  memory_source_mgr* src = source_of(cinfo);
  src->pub.next_input_byte = src->data;
  src->pub.bytes_in_buffer = src->size;
}

// The library asks only once it has used up all it was offered: the data has ended,
// so hand it an EOI and let it make what it can of the rest. No warning of our own.
boolean fill_input_buffer(j_decompress_ptr cinfo) {
  memory_source_mgr* src = source_of(cinfo);
  src->pub.next_input_byte = src->eoi;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long num_bytes) {
  memory_source_mgr* src = source_of(cinfo);
  unsigned long n = static_cast<unsigned long>(num_bytes);
  if (n < src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
  } else {
    fill_input_buffer(cinfo);
  }
}

void term_source(j_decompress_ptr) {}

}  // namespace

struct jpeg_source_mgr* init_memory_source(memory_source_mgr* mgr, const JOCTET* data,
                                           std::uint32_t size) {
  mgr->pub.next_input_byte = nullptr;
  mgr->pub.bytes_in_buffer = 0;
  mgr->pub.init_source = init_source;
  mgr->pub.fill_input_buffer = fill_input_buffer;
  mgr->pub.skip_input_data = skip_input_data;
  mgr->pub.resync_to_restart = jpeg_resync_to_restart;
  mgr->pub.term_source = term_source;
  mgr->data = data;
  mgr->size = size;
  mgr->eoi[0] = 0xFF;
  mgr->eoi[1] = JPEG_EOI;
  return &mgr->pub;
}
