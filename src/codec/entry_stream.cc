// The made-up MCUs are blocks of a DC difference and an end of block. Each
// component's DC values climb from zero to the entry's in its first blocks, by the
// largest steps its table has codes for, and stay there; the blocks' pixels do not
// matter, their rows are never used. The made-up data must end at a byte boundary,
// where the file's data from the entry goes on, so a few AC coefficients are added to
// a block, each of a length that brings the count of bits nearer a whole byte.
#include "codec/entry_stream.h"

#include <algorithm>

#include "codec/processing_failure.h"

namespace {

std::uint32_t read_be16(const JOCTET* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

// Bits most significant first, a 0 stuffed after each 0xFF.
struct bit_writer {
  std::vector<JOCTET>* out;
  std::uint64_t bits = 0;
  int count = 0;
};

void put_bits(bit_writer* w, std::uint32_t value, int length) {
  w->bits = (w->bits << length) | (value & ((std::uint32_t{1} << length) - 1));
  w->count += length;
  while (w->count >= 8) {
    const JOCTET byte = JOCTET(w->bits >> (w->count - 8));
    w->out->push_back(byte);
    if (byte == 0xFF) w->out->push_back(0);
    w->count -= 8;
  }
}

// A block's DC difference and what it adds: `extra` AC coefficients of size
// category `extra_size[i]`, then an end of block.
struct made_block {
  int component;
  std::int32_t dc;
  std::vector<int> extra_sizes;
};

int block_bits(const scan_layout& layout, const made_block& b) {
  const int c = b.component;
  const int k = dc_category(b.dc);
  int bits = layout.dc_codes[c].length[k] + k + layout.ac_codes[c].length[0];
  for (int s : b.extra_sizes) bits += layout.ac_codes[c].length[s] + s;
  return bits;
}

// The DC steps from 0 to `target` that the table has codes for; false when there are none.
bool dc_steps(const scan_symbol_codes& codes, std::int32_t target, std::vector<std::int32_t>* steps) {
  std::int64_t left = target;
  while (left != 0) {
    const std::int64_t a = left < 0 ? -left : left;
    int k = std::min(dc_category(a), 15);
    while (k > 0 && codes.length[k] == 0) --k;
    if (k == 0) return false;
    const std::int32_t step = std::int32_t(std::min(a, (std::int64_t{1} << k) - 1) * (left < 0 ? -1 : 1));
    steps->push_back(step);
    left -= step;
  }
  return true;
}

bool make_mcus(const scan_layout& layout, std::uint32_t count, const scan_entry& entry, std::vector<JOCTET>* out) {
  std::vector<made_block> blocks;
  blocks.reserve(std::size_t{count} * layout.blocks_in_mcu);
  for (std::uint32_t m = 0; m < count; ++m)
    for (int b = 0; b < layout.blocks_in_mcu; ++b) blocks.push_back({layout.block_component[b], 0, {}});
  for (int c = 0; c < layout.components; ++c) {
    if (layout.ac_codes[c].length[0] == 0 || layout.dc_codes[c].length[0] == 0) return false;
    std::vector<std::int32_t> steps;
    if (!dc_steps(layout.dc_codes[c], entry.dc[c], &steps)) return false;
    std::size_t next = 0;
    for (made_block& b : blocks)
      if (b.component == c && next < steps.size()) b.dc = steps[next++];
    if (next < steps.size()) return false;
  }
  int total = 0;
  for (const made_block& b : blocks) total = (total + block_bits(layout, b)) % 8;
  // The fewest AC coefficients, each in the first block of its component, that make
  // the count of bits a whole number of bytes: a search over the count mod 8.
  const int wanted = (8 - total) % 8;
  int from[8], move_component[8], move_size[8];
  bool reached[8] = {true, false, false, false, false, false, false, false};
  std::vector<int> queue = {0};
  for (std::size_t q = 0; q < queue.size() && !reached[wanted]; ++q) {
    for (int c = 0; c < layout.components; ++c) {
      for (int s = 1; s <= 10; ++s) {
        if (layout.ac_codes[c].length[s] == 0) continue;
        const int to = (queue[q] + layout.ac_codes[c].length[s] + s) % 8;
        if (reached[to]) continue;
        reached[to] = true;
        from[to] = queue[q];
        move_component[to] = c;
        move_size[to] = s;
        queue.push_back(to);
      }
    }
  }
  if (!reached[wanted]) return false;
  for (int at = wanted; at != 0; at = from[at]) {
    for (made_block& b : blocks) {
      if (b.component == move_component[at]) {
        b.extra_sizes.push_back(move_size[at]);
        break;
      }
    }
  }
  bit_writer w;
  w.out = out;
  for (const made_block& b : blocks) {
    const scan_symbol_codes& dc = layout.dc_codes[b.component];
    const scan_symbol_codes& ac = layout.ac_codes[b.component];
    dc_code code;
    if (!code_dc(dc, b.dc, &code)) return false;
    put_bits(&w, code.bits, code.length);
    for (int s : b.extra_sizes) {
      put_bits(&w, ac.code[s], ac.length[s]);
      put_bits(&w, (std::uint32_t{1} << s) - 1, s);
    }
    put_bits(&w, ac.code[0], ac.length[0]);
  }
  return w.count == 0;
}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  entry_source_mgr* src = reinterpret_cast<entry_source_mgr*>(cinfo->src);
  const entry_stream& s = *src->stream;
  while (src->next_piece < s.count && s.sizes[src->next_piece] == 0) ++src->next_piece;
  if (src->next_piece < s.count) {
    src->pub.next_input_byte = s.pieces[src->next_piece];
    src->pub.bytes_in_buffer = s.sizes[src->next_piece];
    ++src->next_piece;
  } else if (src->next_read < s.data_end) {
    const std::size_t n = read_at(s.file, src->next_read, src->block.get(),
                                  std::size_t(std::min<std::uint64_t>(entry_block_bytes, s.data_end - src->next_read)));
    if (n == 0) throw check_failure;
    src->next_read += n;
    src->pub.next_input_byte = src->block.get();
    src->pub.bytes_in_buffer = n;
  } else {
    src->pub.next_input_byte = src->eoi;
    src->pub.bytes_in_buffer = 2;
  }
  return TRUE;
}

// Bytes in memory are passed over there, the file's by moving where the next read is.
void skip_input_data(j_decompress_ptr cinfo, long num_bytes) {
  entry_source_mgr* src = reinterpret_cast<entry_source_mgr*>(cinfo->src);
  if (num_bytes <= 0) return;
  std::size_t n = std::size_t(num_bytes);
  while (n > src->pub.bytes_in_buffer) {
    n -= src->pub.bytes_in_buffer;
    src->pub.bytes_in_buffer = 0;
    if (src->next_piece >= src->stream->count) {
      src->next_read = std::min<std::uint64_t>(src->stream->data_end, src->next_read + n);
      n = 0;
    }
    fill_input_buffer(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= n;
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

}  // namespace

bool find_header_layout(const JOCTET* file, std::size_t size, file_header_layout* header) {
  // The scan's header ends the bytes.
  if (size < 4 || file[0] != 0xFF || file[1] != 0xD8) return false;
  bool frame = false;
  std::size_t at = 2;
  for (;;) {
    if (at >= size || file[at] != 0xFF) return false;
    while (at < size && file[at] == 0xFF) ++at;
    if (at + 3 > size) return false;
    const JOCTET marker = file[at++];
    const std::size_t length = read_be16(file + at);
    if (length < 2 || at + length > size) return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (frame || length < 8) return false;
      frame = true;
      header->height_at = at + 3;
    } else if (marker == 0xDA) {
      header->scan_start = at + length;
      return frame && header->scan_start == size;
    } else if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD9)) {
      return false;  // a marker with no segment, or none the header holds
    }
    at += length;
  }
}

bool make_entry_stream(const scan_layout& scan, const file_header_layout& layout, const JOCTET* header,
                       platform_file file, std::uint64_t file_size, std::uint32_t picture_height,
                       const scan_entry& entry, entry_stream* stream) {
  stream->made.clear();
  stream->file = file;
  stream->data_at = layout.scan_start + entry.offset;
  stream->data_end = file_size;
  if (entry.mcu == 0) {
    stream->pieces[0] = header;
    stream->sizes[0] = layout.scan_start;
    stream->count = 1;
    stream->first_row = 0;
    return true;
  }
  const std::uint32_t row = entry.mcu / scan.mcus_per_row;
  if (!make_mcus(scan, scan.mcus_per_row + entry.mcu % scan.mcus_per_row, entry, &stream->made)) return false;
  const std::uint32_t height = picture_height - row * scan.mcu_row_height + scan.mcu_row_height;
  if (height > 0xFFFF) return false;
  stream->height[0] = JOCTET(height >> 8);
  stream->height[1] = JOCTET(height & 0xFF);
  stream->pieces[0] = header;
  stream->sizes[0] = layout.height_at;
  stream->pieces[1] = stream->height;
  stream->sizes[1] = 2;
  stream->pieces[2] = header + layout.height_at + 2;
  stream->sizes[2] = layout.scan_start - layout.height_at - 2;
  stream->pieces[3] = stream->made.data();
  stream->sizes[3] = stream->made.size();
  stream->count = 4;
  stream->first_row = (std::int64_t{row} - 1) * scan.mcu_row_height;
  return true;
}

void init_entry_source(j_decompress_ptr cinfo, entry_source_mgr* mgr, const entry_stream* stream) {
  mgr->stream = stream;
  mgr->next_piece = 0;
  mgr->next_read = stream->data_at;
  if (!mgr->block) mgr->block.reset(new JOCTET[entry_block_bytes]);
  mgr->eoi[0] = 0xFF;
  mgr->eoi[1] = JPEG_EOI;
  mgr->pub.init_source = init_source;
  mgr->pub.fill_input_buffer = fill_input_buffer;
  mgr->pub.skip_input_data = skip_input_data;
  mgr->pub.resync_to_restart = jpeg_resync_to_restart;
  mgr->pub.term_source = term_source;
  mgr->pub.bytes_in_buffer = 0;
  mgr->pub.next_input_byte = nullptr;
  cinfo->src = &mgr->pub;
}
