// A stripe's header is read back by a decompressor, which gives the scan's layout
// and tables as the library wrote them, and its data walked MCU by MCU
// (codec/scan_entries.h): only the walk knows where the data ends, since 1-bits of
// data and of padding look alike. The join is the serial part of a canvas in
// stripes, so it moves the unstuffed data 56 bits at a time through a 64-bit
// accumulator into a buffer, and stuffs the buffer with memchr, a run of bytes up
// to each 0xFF at a time.
#include "codec/stripe_join.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/big_endian.h"
#include "codec/codec_objects.h"
#include "codec/entry_stream.h"

namespace {

const std::size_t first_stripe_bytes = std::size_t{64} << 10;

stripe_destination_mgr* stripe_of(j_compress_ptr cinfo) {
  return reinterpret_cast<stripe_destination_mgr*>(cinfo->dest);
}

void init_destination(j_compress_ptr cinfo) {
  stripe_destination_mgr* s = stripe_of(cinfo);
  if (s->bytes.size() < first_stripe_bytes) s->bytes.resize(first_stripe_bytes);
  s->size = 0;
  s->pub.next_output_byte = s->bytes.data();
  s->pub.free_in_buffer = s->bytes.size();
}

// Called only when the buffer is full, whatever free_in_buffer says.
boolean empty_output_buffer(j_compress_ptr cinfo) {
  stripe_destination_mgr* s = stripe_of(cinfo);
  const std::size_t used = s->bytes.size();
  s->bytes.resize(used * 2);
  s->pub.next_output_byte = s->bytes.data() + used;
  s->pub.free_in_buffer = s->bytes.size() - used;
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  stripe_destination_mgr* s = stripe_of(cinfo);
  s->size = s->bytes.size() - s->pub.free_in_buffer;
}

// Drops the zero stuffed after each 0xFF of the `size` bytes at `data`; their count
// after, or -1 when a 0xFF is followed by anything else (a marker).
std::int64_t unstuff(JOCTET* data, std::size_t size) {
  const JOCTET* from = data;
  const JOCTET* const end = data + size;
  JOCTET* to = data;
  for (;;) {
    const JOCTET* ff = static_cast<const JOCTET*>(std::memchr(from, 0xFF, std::size_t(end - from)));
    const JOCTET* upto = ff ? ff + 1 : end;
    if (to != from) std::memmove(to, from, std::size_t(upto - from));
    to += upto - from;
    if (!ff) return to - data;
    if (upto == end || *upto != 0) return -1;
    from = upto + 1;
  }
}

const std::size_t joined_buffer_bytes = std::size_t{64} << 10;

}  // namespace

// The joined data's bits, most significant first, gathered unstuffed in a buffer
// that goes out through the destination, stuffed, whenever it is nearly full.
struct joined_writer {
  j_compress_ptr cinfo;
  std::unique_ptr<JOCTET[]> buffer{new JOCTET[joined_buffer_bytes + 8]};
  std::size_t used = 0;
  std::uint64_t bits = 0;  // the last `count` are waiting, fewer than 8
  int count = 0;
};

namespace {

void write_out(j_compress_ptr cinfo, const JOCTET* bytes, std::size_t n) {
  jpeg_destination_mgr* dest = cinfo->dest;
  while (n > 0) {
    if (dest->free_in_buffer == 0 && !(*dest->empty_output_buffer)(cinfo)) ERREXIT(cinfo, JERR_CANT_SUSPEND);
    const std::size_t m = std::min(n, dest->free_in_buffer);
    std::memcpy(dest->next_output_byte, bytes, m);
    dest->next_output_byte += m;
    dest->free_in_buffer -= m;
    bytes += m;
    n -= m;
  }
}

// A zero after each 0xFF.
void flush(joined_writer* w) {
  static const JOCTET stuffed = 0;
  const JOCTET* from = w->buffer.get();
  const JOCTET* const end = from + w->used;
  while (from < end) {
    const JOCTET* ff = static_cast<const JOCTET*>(std::memchr(from, 0xFF, std::size_t(end - from)));
    const JOCTET* upto = ff ? ff + 1 : end;
    write_out(w->cinfo, from, std::size_t(upto - from));
    if (ff) write_out(w->cinfo, &stuffed, 1);
    from = upto;
  }
  w->used = 0;
}

// `n` bits, 1 to 56, of `value`, which has no others.
inline void put_bits(joined_writer* w, std::uint64_t value, int n) {
  w->bits = w->bits << n | value;
  w->count += n;
  // Every whole byte in one store of eight, of which the buffer keeps room for the ones past them.
  store_be64(w->buffer.get() + w->used, w->bits << (64 - w->count));
  w->used += std::size_t(w->count / 8);
  w->count %= 8;
  if (w->used >= joined_buffer_bytes) flush(w);
}

// Bits `from` up to `to` of the unstuffed data at `data`.
void put_data(joined_writer* w, const JOCTET* data, std::uint64_t from, std::uint64_t to) {
  while (from < to && from % 8 != 0) {
    const int in_byte = int(from % 8);
    const int n = int(std::min<std::uint64_t>(8 - in_byte, to - from));
    put_bits(w, std::uint64_t(data[from / 8] >> (8 - in_byte - n)) & ((1u << n) - 1), n);
    from += std::uint64_t(n);
  }
  // Seven bytes at a time, from a load of the eight that are all in the data.
  for (; to - from >= 64; from += 56) {
    put_bits(w, load_be64(data + from / 8) >> 8, 56);
  }
  for (; to - from >= 8; from += 8) put_bits(w, data[from / 8], 8);
  if (to > from) {
    const int n = int(to - from);
    put_bits(w, std::uint64_t(data[from / 8] >> (8 - n)), n);
  }
}

// Whether a stripe's header is `header`, of the first stripe's scan `s`, but for the height.
bool same_header(const JOCTET* header, const stripe_scan& s, const stripe_destination_mgr& b) {
  const stripe_scan& t = b.scan;
  return s.header_size == t.header_size && s.height_at == t.height_at && s.components == t.components &&
         std::memcmp(header, b.bytes.data(), s.height_at) == 0 &&
         std::memcmp(header + s.height_at + 2, b.bytes.data() + s.height_at + 2, s.header_size - s.height_at - 2) ==
             0;
}

// Whether `stripe` goes on from the stripe before, of `before_height` rows and last
// DC values `last_dc`, the first stripe's header being `header` of scan `first`: its
// first DC differences, coded, in `firsts`.
bool goes_on(const JOCTET* header, const stripe_scan& first, std::uint32_t before_height, const std::int32_t* last_dc,
             const stripe_destination_mgr& stripe, dc_code* firsts) {
  const stripe_scan& s = stripe.scan;
  if (!same_header(header, first, stripe) || before_height % first.row_unit != 0) return false;
  for (int c = 0; c < s.components; ++c)
    if (!code_dc(s.dc_codes[c], std::int64_t{s.walk.first_dc[c]} - last_dc[c], &firsts[c])) return false;
  return true;
}

// The stripe's data, its first DC differences coded afresh unless it is the first,
// whose DC predictions are the canvas's already.
void put_stripe(joined_writer* w, const stripe_destination_mgr& stripe, const dc_code* firsts) {
  const stripe_scan& s = stripe.scan;
  const JOCTET* data = stripe.bytes.data() + s.header_size;
  std::uint64_t from = 0;
  // Each component's blocks come after the one's before in an MCU.
  for (int c = 0; firsts && c < s.components; ++c) {
    put_data(w, data, from, s.walk.first_dc_at[c]);
    put_bits(w, firsts[c].bits, firsts[c].length);
    from = s.walk.first_dc_at[c] + s.walk.first_dc_bits[c];
  }
  put_data(w, data, from, s.walk.bits);
}

}  // namespace

std::uint32_t stripe_row_unit(j_compress_ptr cinfo) {
  int max_v = 1;
  for (int c = 0; c < cinfo->num_components; ++c) max_v = std::max(max_v, cinfo->comp_info[c].v_samp_factor);
  return std::uint32_t(max_v) * DCTSIZE;
}

struct jpeg_destination_mgr* open_stripe_destination(stripe_destination_mgr* mgr) {
  mgr->size = 0;
  mgr->pub.init_destination = init_destination;
  mgr->pub.empty_output_buffer = empty_output_buffer;
  mgr->pub.term_destination = term_destination;
  return &mgr->pub;
}

bool read_stripe(stripe_destination_mgr* stripe) {
  JOCTET* const bytes = stripe->bytes.data();
  const std::size_t size = stripe->size;
  stripe_scan& s = stripe->scan;
  if (size < 4 || bytes[size - 2] != 0xFF || bytes[size - 1] != JPEG_EOI) return false;
  std::unique_ptr<scan_layout> layout(new scan_layout);
  {
    decompressor d;
    jpeg_mem_src(&d.cinfo, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK || !init_scan_layout(&d.cinfo, layout.get())) return false;
    // The decompressor stops right after the scan's header.
    s.header_size = size - d.cinfo.src->bytes_in_buffer;
    s.height = d.cinfo.image_height;
  }
  file_header_layout header;
  if (s.header_size + 2 > size || !find_header_layout(bytes, s.header_size, &header)) return false;
  s.height_at = header.height_at;
  s.row_unit = layout->mcu_row_height;
  s.components = layout->components;
  std::memcpy(s.dc_codes, layout->dc_codes, sizeof s.dc_codes);
  const std::size_t stuffed = size - 2 - s.header_size;
  if (stuffed > UINT32_MAX) return false;
  const scan_data data = {invalid_platform_file, 0, std::uint32_t(stuffed), bytes + s.header_size};
  if (!walk_scan(*layout, data, &s.walk)) return false;
  const std::int64_t unstuffed = unstuff(bytes + s.header_size, stuffed);
  // The library pads the last byte with 1-bits and writes no byte past it.
  if (unstuffed < 0 || std::uint64_t(unstuffed) != (s.walk.bits + 7) / 8) return false;
  const int padding = int(std::uint64_t(unstuffed) * 8 - s.walk.bits);
  const unsigned ones = (1u << padding) - 1;
  return padding == 0 || (bytes[s.header_size + std::size_t(unstuffed) - 1] & ones) == ones;
}

stripe_joiner::stripe_joiner() = default;
stripe_joiner::~stripe_joiner() = default;

void start_joining(stripe_joiner* joiner, j_compress_ptr cinfo, std::uint32_t canvas_height) {
  joiner->cinfo = cinfo;
  joiner->canvas_height = canvas_height;
  joiner->joined_height = 0;
  joiner->header.clear();
  joiner->writer.reset(new joined_writer);
  joiner->writer->cinfo = cinfo;
}

bool join_next_stripe(stripe_joiner* joiner, const stripe_destination_mgr* stripe) {
  const stripe_scan& s = stripe->scan;
  const bool first = joiner->joined_height == 0;
  if (joiner->canvas_height > 0xFFFF || std::uint64_t{joiner->joined_height} + s.height > joiner->canvas_height)
    return false;
  dc_code firsts[MAX_COMPS_IN_SCAN];
  if (!first && !goes_on(joiner->header.data(), joiner->first, joiner->last_height, joiner->last_dc, *stripe, firsts))
    return false;
  if (first) {
    joiner->header.assign(stripe->bytes.data(), stripe->bytes.data() + s.header_size);
    joiner->first = s;
    j_compress_ptr cinfo = joiner->cinfo;
    (*cinfo->dest->init_destination)(cinfo);
    const JOCTET height_bytes[2] = {JOCTET(joiner->canvas_height >> 8), JOCTET(joiner->canvas_height & 0xFF)};
    write_out(cinfo, joiner->header.data(), s.height_at);
    write_out(cinfo, height_bytes, 2);
    write_out(cinfo, joiner->header.data() + s.height_at + 2, s.header_size - s.height_at - 2);
  }
  put_stripe(joiner->writer.get(), *stripe, first ? nullptr : firsts);
  std::memcpy(joiner->last_dc, s.walk.last_dc, sizeof joiner->last_dc);
  joiner->last_height = s.height;
  joiner->joined_height += s.height;
  return true;
}

bool finish_joining(stripe_joiner* joiner) {
  if (joiner->joined_height == 0 || joiner->joined_height != joiner->canvas_height) return false;
  joined_writer* w = joiner->writer.get();
  // The library's padding: 1-bits up to a byte, stuffed as data.
  if (w->count != 0) put_bits(w, (1u << (8 - w->count)) - 1, 8 - w->count);
  flush(w);
  const JOCTET eoi[2] = {0xFF, JPEG_EOI};
  write_out(joiner->cinfo, eoi, 2);
  (*joiner->cinfo->dest->term_destination)(joiner->cinfo);
  return true;
}

bool join_stripes(j_compress_ptr cinfo, const stripe_destination_mgr* stripes, std::size_t count) {
  if (count == 0) return false;
  // Every stripe checked first, so that nothing is written of stripes that do not join.
  std::uint64_t height = stripes[0].scan.height;
  for (std::size_t k = 1; k < count; ++k) {
    dc_code firsts[MAX_COMPS_IN_SCAN];
    if (!goes_on(stripes[0].bytes.data(), stripes[0].scan, stripes[k - 1].scan.height,
                 stripes[k - 1].scan.walk.last_dc, stripes[k], firsts))
      return false;
    height += stripes[k].scan.height;
  }
  if (height > 0xFFFF) return false;
  stripe_joiner joiner;
  start_joining(&joiner, cinfo, std::uint32_t(height));
  for (std::size_t k = 0; k < count; ++k) join_next_stripe(&joiner, &stripes[k]);
  return finish_joining(&joiner);
}
