// Entries into a baseline scan: read alike wherever the scan is cut into parts, and
// a stream made from any of them decodes the rows below its MCU row exactly as the
// whole file does, for every sampling, table and size that changes the MCUs.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/entry_stream.h"
#include "codec/scan_entries.h"
#include "codec/throwing_error_mgr.h"
#include "codec/codec_objects.h"
#include "jpeg_fixture.h"
#include "platform/file_io.h"
#include "tool_runner.h"

namespace {

// Every row the library decodes from `cinfo`, its source set.
std::vector<std::vector<unsigned char>> decode_rows(j_decompress_ptr cinfo) {
  jpeg_read_header(cinfo, TRUE);
  jpeg_start_decompress(cinfo);
  std::vector<std::vector<unsigned char>> rows(cinfo->output_height,
                                               std::vector<unsigned char>(cinfo->output_width * 3));
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = rows[cinfo->output_scanline].data();
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return rows;
}

std::vector<std::vector<unsigned char>> decode_file(const std::vector<unsigned char>& jpeg) {
  decompressor d;
  jpeg_mem_src(&d.cinfo, jpeg.data(), jpeg.size());
  return decode_rows(&d.cinfo);
}

// A file of the bytes, open for reading, and its header's layout.
struct open_fixture {
  scratch_dir dir;
  std::vector<unsigned char> bytes;
  platform_file file;
  file_header_layout header;
  bool has_header;

  explicit open_fixture(std::vector<unsigned char> jpeg) : bytes(std::move(jpeg)) {
    write_bytes(dir / "f.jpg", bytes);
    file = open_for_reading((dir / "f.jpg").c_str());
    has_header = false;
    // The header ends at the first scan's data: past the SOS segment.
    for (std::size_t at = 2; at + 4 <= bytes.size(); at += 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3])) {
      if (bytes[at] != 0xFF) break;
      if (bytes[at + 1] == 0xDA) {
        const std::size_t end = at + 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
        has_header = find_header_layout(bytes.data(), end, &header);
        break;
      }
    }
  }
  ~open_fixture() { close_file(file); }
  scan_data data() const { return {file, header.scan_start, std::uint32_t(bytes.size() - header.scan_start)}; }
};

// The scan's entries from `parts` parts, or false as the join says.
bool entries_of(const open_fixture& f, int parts, std::vector<scan_entry>* entries, scan_layout* layout) {
  decompressor d;
  jpeg_mem_src(&d.cinfo, f.bytes.data(), f.bytes.size());
  jpeg_read_header(&d.cinfo, TRUE);
  if (!init_scan_layout(&d.cinfo, layout) || !f.has_header) return false;
  std::vector<scan_part> found(parts);
  for (int k = 0; k < parts; ++k) scan_part_of(*layout, f.data(), k, parts, &found[k]);
  return join_scan_parts(*layout, f.data(), found, entries);
}

// Whether `entries` are in order, each where `alone`, the entries of a scan in one
// part, has the same MCU, the same: parts keep other entries than one part, never
// others' readings.
bool agree(const std::vector<scan_entry>& alone, const std::vector<scan_entry>& entries) {
  std::size_t a = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const scan_entry& e = entries[i];
    if (i > 0 && (e.mcu <= entries[i - 1].mcu || e.offset <= entries[i - 1].offset)) return false;
    while (a < alone.size() && alone[a].mcu < e.mcu) ++a;
    if (a < alone.size() && alone[a].mcu == e.mcu &&
        (alone[a].offset != e.offset || std::memcmp(alone[a].dc, e.dc, sizeof e.dc) != 0))
      return false;
  }
  return !entries.empty() && entries.front().mcu == 0;
}

// Decodes the stream of `entry` and compares the rows from two MCU rows below the
// entry's on with `whole`; the first row that differs, or -1.
long first_row_that_differs(const open_fixture& f, const scan_layout& layout, const scan_entry& entry,
                            const std::vector<std::vector<unsigned char>>& whole) {
  entry_stream stream;
  EXPECT_TRUE(make_entry_stream(layout, f.header, f.bytes.data(), f.file, f.bytes.size(), unsigned(whole.size()),
                                entry, &stream));
  decompressor d;
  entry_source_mgr source;
  init_entry_source(&d.cinfo, &source, &stream);
  const auto rows = decode_rows(&d.cinfo);
  const std::int64_t kept = std::int64_t{entry.mcu / layout.mcus_per_row + 2} * layout.mcu_row_height;
  for (std::int64_t y = std::max<std::int64_t>(kept, 0); y < std::int64_t(whole.size()); ++y) {
    const std::int64_t at = y - stream.first_row;
    if (at < 0 || at >= std::int64_t(rows.size()) || rows[at] != whole[y]) return long(y);
  }
  return -1;
}

struct picture_case {
  const char* name;
  jpeg_fixture fixture;
};

class scan_entries : public ::testing::TestWithParam<picture_case> {};

TEST_P(scan_entries, read_alike_in_any_parts_and_decode_as_the_whole_file) {
  const open_fixture f(encode_fixture(GetParam().fixture));
  const auto whole = decode_file(f.bytes);
  scan_layout layout;
  std::vector<scan_entry> alone;
  ASSERT_TRUE(entries_of(f, 1, &alone, &layout));
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(alone.front().mcu, 0u);
  for (int parts : {2, 3, 7, 16, 61}) {
    std::vector<scan_entry> entries;
    ASSERT_TRUE(entries_of(f, parts, &entries, &layout)) << parts << " parts";
    EXPECT_TRUE(agree(alone, entries)) << parts << " parts";
    // Entries spread over the picture, the last among them.
    for (std::size_t i = 0; i < entries.size(); i += std::max<std::size_t>(1, entries.size() / 5))
      EXPECT_EQ(first_row_that_differs(f, layout, entries[i], whole), -1) << parts << " parts, MCU " << entries[i].mcu;
    EXPECT_EQ(first_row_that_differs(f, layout, entries.back(), whole), -1) << parts << " parts";
  }
  for (std::size_t i = 0; i < alone.size(); i += std::max<std::size_t>(1, alone.size() / 9))
    EXPECT_EQ(first_row_that_differs(f, layout, alone[i], whole), -1) << "entry at MCU " << alone[i].mcu;
}

INSTANTIATE_TEST_SUITE_P(
    pictures, scan_entries,
    ::testing::Values(
        picture_case{"sampled_2x2", {.width = 301, .height = 203, .quality = 92, .seed = 3}},
        picture_case{"sampled_2x1", {.width = 260, .height = 130, .luma_h = 2, .luma_v = 1, .seed = 4}},
        picture_case{"sampled_1x2", {.width = 130, .height = 260, .luma_h = 1, .luma_v = 2, .seed = 5}},
        picture_case{"unsampled", {.width = 200, .height = 150, .quality = 98, .luma_h = 1, .luma_v = 1, .seed = 6}},
        picture_case{"optimized_tables", {.width = 333, .height = 177, .quality = 40, .optimized = true, .seed = 7}},
        picture_case{"optimized_flat", {.width = 120, .height = 90, .quality = 5, .optimized = true, .seed = 8}},
        picture_case{"one_mcu_wide", {.width = 16, .height = 400, .seed = 9}},
        picture_case{"one_mcu_row", {.width = 500, .height = 16, .seed = 10}},
        picture_case{"many_blocks_of_the_file", {.width = 1500, .height = 1100, .quality = 97, .seed = 12}}),
    [](const ::testing::TestParamInfo<picture_case>& p) { return std::string(p.param.name); });

// A baseline picture whose first Huffman table claims three codes of one bit, which
// the library refuses as it starts: more codes than the length holds.
std::vector<unsigned char> overfull_table() {
  std::vector<unsigned char> jpeg = encode_fixture({.width = 64, .height = 64});
  for (std::size_t at = 2; at + 4 < jpeg.size(); at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] != 0xC4) continue;
    // Counts of codes by length follow the class and number; the total stays.
    unsigned char* bits = &jpeg[at + 5];
    for (int l = 1; l < 16 && bits[0] < 3; ++l) {
      while (bits[l] > 0 && bits[0] < 3) {
        --bits[l];
        ++bits[0];
      }
    }
    break;
  }
  return jpeg;
}

// Scans the library's decoder cannot be entered in the middle of, by this reading,
// and tables it cannot decode with.
TEST(scan_entries, are_not_found_where_the_scan_is_not_one_baseline_run) {
  for (const std::vector<unsigned char>& jpeg :
       {encode_fixture({.width = 64, .height = 64, .progressive = true}),
        encode_fixture({.width = 64, .height = 64, .arithmetic = true}),
        encode_fixture({.width = 64, .height = 64, .restart_rows = 1}), overfull_table()}) {
    decompressor d;
    jpeg_mem_src(&d.cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&d.cinfo, TRUE);
    scan_layout layout;
    EXPECT_FALSE(init_scan_layout(&d.cinfo, &layout));
  }
  // The library agrees on the table.
  decompressor d;
  const std::vector<unsigned char> jpeg = overfull_table();
  jpeg_mem_src(&d.cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&d.cinfo, TRUE);
  EXPECT_ANY_THROW(jpeg_start_decompress(&d.cinfo));
}

// The scan's data ends at its first marker, wherever a block of the reading ends:
// not at a stuffed zero, nor at the end of a file with a video after its picture.
TEST(scan_entries, end_at_the_first_marker) {
  const std::size_t block = scan_block_bytes;
  const struct {
    const char* name;
    std::vector<unsigned char> tail;  // after `block - 1` bytes of data
    std::uint32_t end;
  } cases[] = {
      {"a stuffed zero across blocks", {0xFF, 0x00, 0x22, 0x22, 0xFF, 0xD9, 0, 0}, std::uint32_t(block + 3)},
      {"a marker across blocks", {0xFF, 0xD9, 0, 0}, std::uint32_t(block - 1)},
      {"fill bytes before a marker", {0x22, 0xFF, 0xFF, 0xD9}, std::uint32_t(block)},
      {"no marker at all", {0x22, 0x00, 0x22}, std::uint32_t(block + 2)},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    std::vector<unsigned char> bytes(block - 1 + c.tail.size(), 0x11);
    std::copy(c.tail.begin(), c.tail.end(), bytes.begin() + std::ptrdiff_t(block - 1));
    write_bytes(dir / "data", bytes);
    const platform_file file = open_for_reading((dir / "data").c_str());
    EXPECT_EQ(find_scan_end({file, 0, std::uint32_t(bytes.size())}), c.end) << c.name;
    close_file(file);
  }
  // A phone's video after the picture.
  std::vector<unsigned char> motion = encode_fixture({.width = 320, .height = 240, .seed = 13});
  const std::size_t picture = motion.size();
  motion.resize(picture + (std::size_t{4} << 20));
  const open_fixture f(motion);
  EXPECT_EQ(find_scan_end(f.data()) + f.header.scan_start, picture - 2);
}

// Data that ends too soon, and data with bytes changed: a join either fails or finds
// entries whose streams decode as the whole file does, as the library reads it.
TEST(scan_entries, in_damaged_data_are_none_or_the_library_s_own) {
  const std::vector<unsigned char> good = encode_fixture({.width = 240, .height = 160, .quality = 90, .seed = 11});
  const open_fixture whole_file(good);
  ASSERT_TRUE(whole_file.has_header);
  const std::size_t start = whole_file.header.scan_start;
  const std::size_t end = scan_data_end(good, start - 14);

  std::vector<unsigned char> cut(good.begin(), good.begin() + start + (end - start) / 2);
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  scan_layout layout;
  std::vector<scan_entry> entries;
  EXPECT_FALSE(entries_of(open_fixture(cut), 4, &entries, &layout));

  int joined = 0;
  for (std::size_t at = start + 100; at + 2 < end; at += (end - start) / 7) {
    std::vector<unsigned char> changed = good;
    changed[at] = changed[at] == 0x00 ? 0x5A : JOCTET(changed[at] ^ 0xA5);
    if (changed[at] == 0xFF) changed[at] = 0xFE;
    const open_fixture damaged(changed);
    const auto whole = decode_file(changed);
    if (!entries_of(damaged, 5, &entries, &layout)) continue;
    ++joined;
    for (std::size_t i = 0; i < entries.size(); i += std::max<std::size_t>(1, entries.size() / 5))
      EXPECT_EQ(first_row_that_differs(damaged, layout, entries[i], whole), -1) << "byte " << at;
  }
  // Some changes still read as a whole scan, of other codes: those were compared.
  EXPECT_GT(joined, 0);
}

}  // namespace
