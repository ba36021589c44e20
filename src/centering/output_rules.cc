#include "centering/output_rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "codec/output_format.h"
#include "codec/throwing_error_mgr.h"

bool key_order::operator()(const name_key& a, const name_key& b) const {
  return std::tie(a.id.device, a.id.inode, a.last) < std::tie(b.id.device, b.id.inode, b.last);
}

bool written_for_other_input(const output_ledger& ledger, const name_key& output, const name_key& input) {
  auto w = ledger.written.find(output);
  return w != ledger.written.end() && !(w->second == input);
}

void record_written(output_ledger* ledger, const name_key& output, const name_key& input) {
  ledger->written[output] = input;
}

bool may_replace(const held_name& output, replaced_file* checked) {
  *checked = {false, {0, 0}, 0, 0, 0};
  file_identity id;
  switch (look_at_held(output, &id)) {
    case path_missing:
      return true;
    case path_regular_file: {
      // Anything else at the name is somebody's, an input of the run or not: a
      // photo of their own called beach-center.jpg, or B-Center.jpg on a card that
      // folds case. An empty one holds nothing to lose.
      checked->existed = true;
      const platform_file file = open_held_for_reading(output);
      if (file == invalid_platform_file) return false;
      // Taken before the file is read: a change while it is read shows at the move.
      *checked = stamp_of(file);
      const bool ours = checked->size == 0 || begins_as_output(file);
      close_file(file);
      return ours;
    }
    case path_other:
      // A FIFO would block the run, a device swallow the picture, a folder refuse it.
      checked->existed = true;
      return false;
  }
  return false;
}

namespace {

// The headers end where the entropy-coded data begins; the frame size is the only
// part of them that differs between outputs.
const std::size_t header_bytes = 623;
const std::size_t size_offset = 163, size_bytes = 4;

// The headers of an output, made by encoding a small canvas: so they are what this
// build's library writes, whatever that is.
std::vector<unsigned char> make_output_headers() {
  throwing_error_mgr err;
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = init_throwing_error_mgr(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* stream = nullptr;
  unsigned long stream_size = 0;
  struct releaser {
    jpeg_compress_struct* cinfo;
    unsigned char** stream;
    ~releaser() {
      jpeg_destroy_compress(cinfo);
      std::free(*stream);
    }
  } release{&cinfo, &stream};
  jpeg_mem_dest(&cinfo, &stream, &stream_size);
  set_output_format(&cinfo, 16, 16);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> white(16 * 3, 255);
  for (int row = 0; row < 16; ++row) {
    JSAMPROW rows[1] = {white.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  if (stream_size < header_bytes) return {};
  return std::vector<unsigned char>(stream, stream + header_bytes);
}

}  // namespace

bool begins_as_output(platform_file file) {
  static const std::vector<unsigned char> headers = make_output_headers();
  unsigned char start[header_bytes];
  const std::size_t n = read_fully(file, start, header_bytes);
  if (headers.empty() || n != header_bytes) return false;
  std::memcpy(start + size_offset, headers.data() + size_offset, size_bytes);
  return std::memcmp(start, headers.data(), header_bytes) == 0;
}

bool is_earlier_output(const held_name& file_name) {
  const platform_file file = open_held_for_reading(file_name);
  if (file == invalid_platform_file) return false;
  const bool ours = begins_as_output(file);
  close_file(file);
  return ours;
}
