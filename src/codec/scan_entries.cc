// The codes are read as the library reads them (its decoder's block loop, codes
// found by length against each length's largest code), so that an entry is where the
// library's own decoder stands at that MCU. Each part keeps its MCU starts at byte
// boundaries; an invalid code ends a run, and the part starts again at the next byte.
// The join walks the true codes from the scan's start: wherever it stands at an MCU
// start that some run has at the same byte, that run from there on is the true
// reading, its MCU numbers and DC values off by what its own start guessed, so the
// join takes the run's entries, moved by that much, and walks on from the run's
// last. What it walks itself is the few MCUs each part needs to fall in step.
#include "codec/scan_entries.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "codec/big_endian.h"

namespace {

bool init_code_table(const JHUFF_TBL* table, bool dc, scan_code_table* t, scan_symbol_codes* w) {
  if (!table) return false;
  std::memset(w->length, 0, sizeof w->length);
  int count = 0;
  for (int l = 1; l <= 16; ++l) count += table->bits[l];
  if (count > 256) return false;
  std::memset(t->fast, 0, sizeof t->fast);
  std::memcpy(t->values, table->huffval, sizeof t->values);
  std::int32_t code = 0;
  int p = 0;
  for (int l = 1; l <= 16; ++l) {
    const int n = table->bits[l];
    if (n == 0) {
      t->max_code[l] = -1;
    } else {
      t->value_offset[l] = p - code;
      for (int i = 0; i < n; ++i, ++p, ++code) {
        // More codes than the length holds: the library refuses such a table.
        if (code >= (std::int32_t{1} << l) || (dc && table->huffval[p] > 15)) return false;
        w->code[table->huffval[p]] = std::uint16_t(code);
        w->length[table->huffval[p]] = std::uint8_t(l);
        if (l <= 9) {
          const int shift = 9 - l;
          for (int fill = 0; fill < (1 << shift); ++fill)
            t->fast[(code << shift) | fill] = std::uint16_t(l << 8 | table->huffval[p]);
        }
      }
      t->max_code[l] = code - 1;
    }
    code <<= 1;
  }
  return true;
}

// The data's bits, most significant first, with the stuffed zero after each 0xFF
// dropped; a marker ends them. The block keeps two bytes ahead of the next taken.
struct bit_reader {
  const scan_data* data;
  std::unique_ptr<JOCTET[]> block;               // for data in a file
  const JOCTET* view = nullptr;                  // the block, or the data in memory
  std::uint32_t block_start = 0, block_end = 0;  // offsets in the data
  std::uint32_t next;                            // the next byte to take
  std::uint64_t bits = 0;                        // left-aligned
  int count = 0;
  bool ended = false;
  std::uint32_t offsets[16];  // of the bytes taken, by their number mod 16
  std::uint32_t taken = 0;
};

// Data in memory is one block, all of it.
void load_block(bit_reader* r, std::uint32_t at) {
  if (r->data->bytes) {
    r->view = r->data->bytes;
    r->block_start = 0;
    r->block_end = r->data->size;
    return;
  }
  if (!r->block) r->block.reset(new JOCTET[scan_block_bytes]);
  const std::size_t n = read_at(r->data->file, r->data->offset + at, r->block.get(),
                                std::min<std::size_t>(scan_block_bytes, r->data->size - at));
  r->view = r->block.get();
  r->block_start = at;
  r->block_end = at + std::uint32_t(n);
}

JOCTET byte_at(const bit_reader& r, std::uint32_t at) { return r.view[at - r.block_start]; }

// Reading from `at`, or from the byte after it when `at` is the zero stuffed after a
// 0xFF, which no code begins.
void start_reading(bit_reader* r, const scan_data& data, std::uint32_t at) {
  r->data = &data;
  load_block(r, at > 0 ? at - 1 : 0);
  if (at > 0 && at < r->block_end && byte_at(*r, at - 1) == 0xFF && byte_at(*r, at) == 0) ++at;
  r->next = at;
  r->bits = 0;
  r->count = 0;
  r->ended = false;
  r->taken = 0;
}

// A byte at a time, for the data's 0xFF bytes, markers, its end and the block's.
void fill_bytes(bit_reader* r) {
  while (r->count <= 56 && !r->ended) {
    if (r->next + 1 >= r->block_end && r->block_end < r->data->size) load_block(r, r->next);
    const std::uint32_t at = r->next;
    if (at >= r->block_end) {
      r->ended = true;
      break;
    }
    const JOCTET byte = byte_at(*r, at);
    if (byte == 0xFF) {
      if (at + 1 >= r->block_end || byte_at(*r, at + 1) != 0) {
        r->ended = true;
        break;
      }
      r->next += 2;
    } else {
      r->next += 1;
    }
    r->bits |= std::uint64_t{byte} << (56 - r->count);
    r->count += 8;
    r->offsets[r->taken++ & 15] = at;
  }
}

// The whole bytes that fit at once where the next eight are in the block and none
// of them is 0xFF, which is most of the data; otherwise a byte at a time.
inline void fill(bit_reader* r) {
  if (r->next + 8 <= r->block_end && !r->ended) {
    const std::uint64_t word = load_be64(r->view + (r->next - r->block_start));
    if (((~word - 0x0101010101010101u) & word & 0x8080808080808080u) == 0) {
      const int n = (64 - r->count) / 8;
      r->bits |= (word & (~std::uint64_t{0} << (64 - 8 * n))) >> r->count;
      r->count += 8 * n;
      // All eight offsets: those past the n taken are of bytes not yet taken, whose
      // places hold bytes older than any still in `bits`.
      for (std::uint32_t i = 0; i < 8; ++i) r->offsets[(r->taken + i) & 15] = r->next + i;
      r->taken += std::uint32_t(n);
      r->next += std::uint32_t(n);
      return;
    }
  }
  fill_bytes(r);
}

// The offset of the byte that the next bit begins, when it begins one; -1 otherwise.
std::int64_t byte_boundary(bit_reader* r) {
  if (r->count % 8 != 0) return -1;
  if (r->count == 0) {
    fill(r);
    if (r->count == 0) return -1;  // at the end
  }
  return r->offsets[(r->taken - r->count / 8) & 15];
}

enum read_result { read_ok, read_invalid, read_ended };

// One code of `t`: its symbol.
inline read_result read_code(bit_reader* r, const scan_code_table& t, int* symbol) {
  if (r->count < 16) fill(r);
  const std::uint32_t peek = std::uint32_t(r->bits >> 48);
  int length;
  const std::uint16_t fast = t.fast[peek >> 7];
  if (fast) {
    length = fast >> 8;
    *symbol = fast & 0xFF;
  } else {
    length = 10;
    while (length <= 16 && std::int32_t(peek >> (16 - length)) > t.max_code[length]) ++length;
    if (length > 16) return r->count >= 16 ? read_invalid : read_ended;
    *symbol = t.values[(t.value_offset[length] + std::int32_t(peek >> (16 - length))) & 0xFF];
  }
  if (length > r->count) return read_ended;
  r->bits <<= length;
  r->count -= length;
  return read_ok;
}

inline read_result read_bits(bit_reader* r, int n, std::int32_t* value) {
  if (n == 0) {
    *value = 0;
    return read_ok;
  }
  if (r->count < n) fill(r);
  if (r->count < n) return read_ended;
  *value = std::int32_t(r->bits >> (64 - n));
  r->bits <<= n;
  r->count -= n;
  return read_ok;
}

// A block's DC difference, added to `dc`.
inline read_result read_dc(bit_reader* r, const scan_code_table& t, std::int32_t* dc) {
  int s;
  std::int32_t v;
  read_result got = read_code(r, t, &s);
  if (got != read_ok) return got;
  if ((got = read_bits(r, s, &v)) != read_ok) return got;
  if (s && v < (std::int32_t{1} << (s - 1))) v += (std::int32_t{-1} << s) + 1;
  // Codes read out of step can add up past any DC value; so can a file's, which
  // is then no file to cut into parts.
  const std::int64_t sum = std::int64_t{*dc} + v;
  if (sum > INT32_MAX || sum < INT32_MIN) return read_invalid;
  *dc = std::int32_t(sum);
  return read_ok;
}

// A block's AC coefficients, passed over.
inline read_result read_ac(bit_reader* r, const scan_code_table& t) {
  int s;
  std::int32_t v;
  read_result got;
  for (int k = 1; k < 64; ++k) {
    // A short code and its extra bits at once: every code and value fits in 32 bits.
    if (r->count < 32) fill(r);
    const std::uint16_t fast = t.fast[r->bits >> 55];
    if (fast) {
      s = fast & 0xFF;
      const int length = (fast >> 8) + (s & 15);
      if (length > r->count) return read_ended;
      r->bits <<= length;
      r->count -= length;
      if (s & 15) {
        k += s >> 4;
      } else {
        if (s >> 4 != 15) break;
        k += 15;
      }
      continue;
    }
    if ((got = read_code(r, t, &s)) != read_ok) return got;
    const int run = s >> 4;
    s &= 15;
    if (s) {
      k += run;
      if ((got = read_bits(r, s, &v)) != read_ok) return got;
    } else {
      if (run != 15) break;
      k += 15;
    }
  }
  return read_ok;
}

// One MCU, its DC values added to `dc`.
read_result read_mcu(bit_reader* r, const scan_layout& layout, std::int32_t* dc) {
  for (int b = 0; b < layout.blocks_in_mcu; ++b) {
    const int c = layout.block_component[b];
    read_result got = read_dc(r, layout.dc[c], &dc[c]);
    if (got != read_ok || (got = read_ac(r, layout.ac[c])) != read_ok) return got;
  }
  return read_ok;
}

// How many bits have been taken since reading began, the stuffed zeros left out.
std::uint64_t bits_taken(const bit_reader& r) { return std::uint64_t{r.taken} * 8 - std::uint64_t(r.count); }

// An entry of a run, moved onto the true reading: `match` is where the run meets it, at `truth`.
scan_entry moved(const scan_entry& e, const scan_entry& match, const scan_entry& truth, int components) {
  scan_entry m = e;
  m.mcu = e.mcu - match.mcu + truth.mcu;
  for (int c = 0; c < components; ++c) m.dc[c] = e.dc[c] - match.dc[c] + truth.dc[c];
  return m;
}

// Where an entry of some run lies: which part, which entry.
struct found_at {
  std::uint32_t offset;
  int part;
  std::size_t index;
};

}  // namespace

int dc_category(std::int64_t diff) { return int(std::bit_width(std::uint64_t(diff < 0 ? -diff : diff))); }

bool code_dc(const scan_symbol_codes& codes, std::int64_t diff, dc_code* out) {
  const int k = dc_category(diff);
  if (k > 15 || codes.length[k] == 0) return false;
  const std::uint32_t extra = std::uint32_t(diff < 0 ? diff - 1 : diff) & ((std::uint32_t{1} << k) - 1);
  out->bits = std::uint32_t{codes.code[k]} << k | extra;
  out->length = codes.length[k] + k;
  return true;
}

bool init_scan_layout(j_decompress_ptr cinfo, scan_layout* layout) {
  if (cinfo->progressive_mode || cinfo->arith_code || jpeg_has_multiple_scans(cinfo) ||
      cinfo->restart_interval != 0 || cinfo->comps_in_scan != cinfo->num_components ||
      cinfo->data_precision != 8 || cinfo->comps_in_scan > MAX_COMPS_IN_SCAN)
    return false;
  int max_h = 1, max_v = 1;
  for (int c = 0; c < cinfo->num_components; ++c) {
    max_h = std::max(max_h, cinfo->comp_info[c].h_samp_factor);
    max_v = std::max(max_v, cinfo->comp_info[c].v_samp_factor);
  }
  layout->components = cinfo->comps_in_scan;
  layout->blocks_in_mcu = 0;
  for (int c = 0; c < cinfo->comps_in_scan; ++c) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[c];
    const int blocks = comp->h_samp_factor * comp->v_samp_factor;
    if (layout->blocks_in_mcu + blocks > D_MAX_BLOCKS_IN_MCU) return false;
    for (int b = 0; b < blocks; ++b) layout->block_component[layout->blocks_in_mcu++] = c;
    if (comp->dc_tbl_no < 0 || comp->dc_tbl_no >= NUM_HUFF_TBLS || comp->ac_tbl_no < 0 ||
        comp->ac_tbl_no >= NUM_HUFF_TBLS ||
        !init_code_table(cinfo->dc_huff_tbl_ptrs[comp->dc_tbl_no], true, &layout->dc[c], &layout->dc_codes[c]) ||
        !init_code_table(cinfo->ac_huff_tbl_ptrs[comp->ac_tbl_no], false, &layout->ac[c], &layout->ac_codes[c]))
      return false;
  }
  const std::uint32_t mcu_width = 8 * max_h;
  layout->mcu_row_height = 8 * max_v;
  layout->mcus_per_row = (cinfo->image_width + mcu_width - 1) / mcu_width;
  layout->mcu_rows = (cinfo->image_height + layout->mcu_row_height - 1) / layout->mcu_row_height;
  return layout->mcus_per_row > 0 && layout->mcu_rows > 0;
}

std::uint32_t find_scan_end(const scan_data& data) {
  std::unique_ptr<JOCTET[]> block(new JOCTET[scan_block_bytes]);
  bool after_ff = false;  // the block before ended in a 0xFF
  for (std::uint32_t at = 0; at < data.size;) {
    const std::size_t n = read_at(data.file, data.offset + at, block.get(),
                                  std::min<std::size_t>(scan_block_bytes, data.size - at));
    if (n == 0) return at;
    if (after_ff && block[0] != 0) return at - 1;
    for (const JOCTET* p = block.get() + (after_ff ? 1 : 0); p < block.get() + n;) {
      p = static_cast<const JOCTET*>(std::memchr(p, 0xFF, std::size_t(block.get() + n - p)));
      if (!p) break;
      if (p + 1 == block.get() + n) break;
      if (p[1] != 0) return at + std::uint32_t(p - block.get());
      p += 2;
    }
    // A 0xFF that ends the block begins a pair: any other was passed with its pair.
    after_ff = block[n - 1] == 0xFF;
    at += std::uint32_t(n);
  }
  return data.size;
}

void scan_part_of(const scan_layout& layout, const scan_data& data, int k, int parts, scan_part* part) {
  part->found.clear();
  part->run_ends.clear();
  const std::uint32_t end = k + 1 == parts ? data.size : std::uint32_t(std::uint64_t{data.size} * (k + 1) / parts);
  bit_reader r;
  std::uint32_t at = std::uint32_t(std::uint64_t{data.size} * k / parts);
  const std::uint32_t total = layout.mcus_per_row * layout.mcu_rows;
  const std::uint32_t stride = std::max<std::uint32_t>(1, layout.mcus_per_row / 4);
  while (at < data.size) {
    start_reading(&r, data, at);
    scan_entry e = {0, 0, {0, 0, 0, 0}};
    std::uint32_t next_kept = 0;
    read_result got = read_ok;
    // No run of the picture's has more MCUs than the picture.
    while (e.mcu <= total) {
      const std::int64_t boundary = byte_boundary(&r);
      if (boundary >= 0) {
        e.offset = std::uint32_t(boundary);
        const bool last = std::uint32_t(boundary) >= end && k + 1 < parts;
        // Every MCU start where a part may fall in step, then a few in each MCU row.
        if (last || e.mcu < scan_dense_mcus || e.mcu >= next_kept) {
          part->found.push_back(e);
          next_kept = e.mcu + stride;
        }
        if (last) break;
      }
      if ((got = read_mcu(&r, layout, e.dc)) != read_ok) break;
      ++e.mcu;
    }
    part->run_ends.push_back(part->found.size());
    // The first part starts where the scan does: an invalid code there is the file's.
    if (got != read_invalid || k == 0) return;
    at = std::max<std::uint32_t>(r.next, at + 1);
  }
}

bool join_scan_parts(const scan_layout& layout, const scan_data& data, const std::vector<scan_part>& parts,
                     std::vector<scan_entry>* entries) {
  entries->clear();
  const std::uint32_t total = layout.mcus_per_row * layout.mcu_rows;
  std::vector<found_at> all;
  for (int p = 0; p < int(parts.size()); ++p)
    for (std::size_t i = 0; i < parts[p].found.size(); ++i) all.push_back({parts[p].found[i].offset, p, i});
  std::stable_sort(all.begin(), all.end(), [](const found_at& a, const found_at& b) { return a.offset < b.offset; });

  scan_entry truth = {0, 0, {0, 0, 0, 0}};
  bit_reader r;
  start_reading(&r, data, 0);
  while (truth.mcu < total) {
    const std::int64_t boundary = byte_boundary(&r);
    if (boundary >= 0) {
      truth.offset = std::uint32_t(boundary);
      const found_at* taken = nullptr;
      auto match = std::lower_bound(all.begin(), all.end(), truth.offset,
                                    [](const found_at& a, std::uint32_t o) { return a.offset < o; });
      for (; match != all.end() && match->offset == truth.offset && !taken; ++match) {
        const scan_part& part = parts[match->part];
        const std::size_t run_end = *std::upper_bound(part.run_ends.begin(), part.run_ends.end(), match->index);
        if (match->index + 1 < run_end) taken = &*match;
      }
      if (taken) {
        // The run from here on is the true reading: its entries, moved, up to its last,
        // from which the walk goes on.
        const scan_part& part = parts[taken->part];
        const std::size_t run_end = *std::upper_bound(part.run_ends.begin(), part.run_ends.end(), taken->index);
        const scan_entry m = part.found[taken->index];
        const scan_entry from = truth;
        for (std::size_t i = taken->index; i + 1 < run_end; ++i) {
          const scan_entry e = moved(part.found[i], m, from, layout.components);
          if (e.mcu >= total) return true;
          entries->push_back(e);
        }
        truth = moved(part.found[run_end - 1], m, from, layout.components);
        start_reading(&r, data, truth.offset);
        continue;
      }
      entries->push_back(truth);
    }
    if (read_mcu(&r, layout, truth.dc) != read_ok) return false;
    ++truth.mcu;
  }
  return true;
}

bool walk_scan(const scan_layout& layout, const scan_data& data, scan_walk* walk) {
  bit_reader r;
  start_reading(&r, data, 0);
  std::int32_t dc[MAX_COMPS_IN_SCAN] = {0, 0, 0, 0};
  bool seen[MAX_COMPS_IN_SCAN] = {false, false, false, false};
  // The first MCU a block at a time, for where each component's first DC difference lies.
  for (int b = 0; b < layout.blocks_in_mcu; ++b) {
    const int c = layout.block_component[b];
    const std::uint64_t at = bits_taken(r);
    if (read_dc(&r, layout.dc[c], &dc[c]) != read_ok) return false;
    if (!seen[c]) {
      seen[c] = true;
      walk->first_dc_at[c] = std::uint32_t(at);
      walk->first_dc_bits[c] = std::uint8_t(bits_taken(r) - at);
      walk->first_dc[c] = dc[c];
    }
    if (read_ac(&r, layout.ac[c]) != read_ok) return false;
  }
  const std::uint64_t total = std::uint64_t{layout.mcus_per_row} * layout.mcu_rows;
  for (std::uint64_t m = 1; m < total; ++m)
    if (read_mcu(&r, layout, dc) != read_ok) return false;
  walk->bits = bits_taken(r);
  std::memcpy(walk->last_dc, dc, sizeof dc);
  return true;
}
