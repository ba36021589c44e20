// Where a decoder can begin in the middle of a baseline scan. Its entropy-coded data
// is one run of Huffman codes, each MCU's DC values relative to the one before, so a
// decoder can only start where an MCU starts and with the DC values it would have
// there: an entry. The data is scanned in parts on as many threads, each part from
// an arbitrary byte, and the parts are then joined: a part's codes are read wrongly
// until they fall in step with the true ones, which happens within a few MCUs, and
// from an MCU start that both a part and the data before it reach at the same
// position the two read alike. Entries are the MCU starts that fall on a byte
// boundary, so that a stream can be made of the data from there on. A whole scan can
// also be walked from its start, in a file or in memory, for where its data ends and
// its DC values (codec/stripe_join.h).
#ifndef PENDROLO_CODEC_SCAN_ENTRIES_H_
#define PENDROLO_CODEC_SCAN_ENTRIES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/jpeg.h"
#include "platform/file_io.h"

// One Huffman table, for reading codes.
struct scan_code_table {
  std::uint16_t fast[1 << 9];  // by the next 9 bits: code length << 8 | symbol; 0 for longer codes
  std::int32_t max_code[17];   // by length: the largest code, -1 for none
  std::int32_t value_offset[17];
  std::uint8_t values[256];
};

// The same table, for writing codes: each symbol's code and its length, 0 for none.
struct scan_symbol_codes {
  std::uint16_t code[256];
  std::uint8_t length[256];
};

// A DC difference as a scan codes it: the code of its size category, then as many
// extra bits; `length` bits in all.
struct dc_code {
  std::uint32_t bits;
  int length;
};

// The size category of a DC difference: the bits of its magnitude.
int dc_category(std::int64_t diff);

// False when `codes` has no code for the difference's category.
bool code_dc(const scan_symbol_codes& codes, std::int64_t diff, dc_code* out);

// What the scan's MCUs are made of, from the decompressor's header.
struct scan_layout {
  int blocks_in_mcu;
  int block_component[D_MAX_BLOCKS_IN_MCU];  // each block's component, by its place in the scan
  int components;                            // in the scan
  scan_code_table dc[MAX_COMPS_IN_SCAN], ac[MAX_COMPS_IN_SCAN];  // by component in the scan
  scan_symbol_codes dc_codes[MAX_COMPS_IN_SCAN], ac_codes[MAX_COMPS_IN_SCAN];
  std::uint32_t mcus_per_row, mcu_rows, mcu_row_height;          // rows of pixels in an MCU row
};

// An MCU start at a byte boundary: the data's byte offset, the MCU's number in the
// scan and each component's DC value before it.
struct scan_entry {
  std::uint32_t offset;
  std::uint32_t mcu;
  std::int32_t dc[MAX_COMPS_IN_SCAN];
};

// What one part's scan found: its MCU starts at byte boundaries, each numbered from
// where its run began, in runs that an invalid code broke.
struct scan_part {
  std::vector<scan_entry> found;
  std::vector<std::size_t> run_ends;  // the index in `found` where each run ends
};

// The scan's entropy-coded data: `size` bytes from `offset` on in `file`, to the end
// of the file, read a block at a time at offsets, whatever the file's reading position;
// or, where `bytes` is set, the `size` bytes there, in memory.
struct scan_data {
  platform_file file;
  std::uint64_t offset;
  std::uint32_t size;
  const JOCTET* bytes = nullptr;
};

// What a walk of a whole scan from its start found. Bits are counted in the data
// with its stuffed zeros left out.
struct scan_walk {
  std::uint64_t bits;                             // up to the end of the last MCU
  std::uint32_t first_dc_at[MAX_COMPS_IN_SCAN];   // where each component's first DC difference begins
  std::uint8_t first_dc_bits[MAX_COMPS_IN_SCAN];  // its code and extra bits
  std::int32_t first_dc[MAX_COMPS_IN_SCAN];       // the value it codes
  std::int32_t last_dc[MAX_COMPS_IN_SCAN];        // after the last MCU
};

// What each reader of the data held in a file holds.
const std::size_t scan_block_bytes = std::size_t{64} << 10;

// A part falls in step within a few MCUs of its start: each run keeps every entry of
// its first scan_dense_mcus MCUs, and afterwards the first at or past each quarter of
// an MCU row, so what a part keeps grows with the picture's rows, not its data.
const std::uint32_t scan_dense_mcus = 4096;

// False unless `cinfo`, just past its header, is a single interleaved baseline scan
// of Huffman codes with no restart markers whose tables are all there: then fills
// `layout`.
bool init_scan_layout(j_decompress_ptr cinfo, scan_layout* layout);

// Where the scan's data in a file ends: at its first marker, or at the end of the file. What
// follows a picture (a phone's video after it) is not its data.
std::uint32_t find_scan_end(const scan_data& data);

// Scans part `k` of `parts` of `data`, up to the first MCU start at a byte boundary
// at or past the part's end.
void scan_part_of(const scan_layout& layout, const scan_data& data, int k, int parts, scan_part* part);

// Joins the parts, in order, into every entry of the scan; false when the data does
// not read as the whole scan (an invalid code, data that ends too soon), where
// nothing is known of where an MCU starts.
bool join_scan_parts(const scan_layout& layout, const scan_data& data, const std::vector<scan_part>& parts,
                     std::vector<scan_entry>* entries);

// Reads every MCU of the scan from its start; false when the data does not read as
// the whole scan (an invalid code, data that ends too soon).
bool walk_scan(const scan_layout& layout, const scan_data& data, scan_walk* walk);

#endif
