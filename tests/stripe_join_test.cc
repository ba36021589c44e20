// A canvas encoded in stripes and joined is, byte for byte, the canvas encoded by one
// compressor: for every cut into stripes, for content whose DC differences change
// size category at the cuts, that makes 0xFF bytes where stripes meet and at the end,
// and for widths and heights that leave partial MCUs. Stripes that do not make one
// canvas are refused before anything is written.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec/stripe_join.h"
#include "compressor.h"
#include "jpeg_fixture.h"

namespace {

enum canvas_kind { white, noise, picture_in_margins, colour_bands, flat_blocks, colour_cells };

const char* const kind_names[] = {"white", "noise", "picture_in_margins", "colour_bands", "flat_blocks",
                                  "colour_cells"};

struct canvas {
  std::uint32_t width, height;
  std::vector<unsigned char> pixels;  // RGB, row after row
};

std::uint32_t next_random(std::uint32_t* state) {
  *state ^= *state << 13;
  *state ^= *state >> 17;
  *state ^= *state << 5;
  return *state;
}

canvas make_canvas(canvas_kind kind, std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  canvas c{width, height, std::vector<unsigned char>(std::size_t{width} * height * 3, 255)};
  std::uint32_t state = 0x9E3779B9u ^ (seed * 2654435761u) ^ (width << 16) ^ height;
  // Sharp colours, far apart in luma and chroma.
  const unsigned char colours[][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  switch (kind) {
    case white:
      break;
    case noise:
      for (unsigned char& v : c.pixels) v = static_cast<unsigned char>(next_random(&state) >> 24);
      break;
    case picture_in_margins: {
      const std::uint32_t pw = std::max<std::uint32_t>(1, width / 2), ph = std::max<std::uint32_t>(1, height / 2);
      const std::vector<unsigned char> picture = fixture_pixels({.width = pw, .height = ph, .seed = seed});
      const std::uint32_t left = (width - pw) / 2, top = (height - ph) / 2;
      for (std::uint32_t y = 0; y < ph; ++y)
        std::copy_n(picture.begin() + std::ptrdiff_t{y} * pw * 3, std::size_t{pw} * 3,
                    c.pixels.begin() + (std::ptrdiff_t{top + y} * width + left) * 3);
      break;
    }
    case colour_bands:
      // A band of 16 rows, the height of an MCU row, in one colour: every cut at a
      // multiple of 16 meets another colour.
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
          std::copy_n(colours[(y / 16 + (x / 64) * 3) % 5], 3, c.pixels.begin() + (std::ptrdiff_t{y} * width + x) * 3);
      break;
    case flat_blocks: {
      // Each 8x8 block a flat colour of its own: large DC differences everywhere.
      std::vector<unsigned char> block_colour;
      const std::uint32_t bw = (width + 7) / 8;
      for (std::uint32_t i = 0; i < bw * ((height + 7) / 8) * 3; ++i)
        block_colour.push_back(static_cast<unsigned char>(next_random(&state) >> 24));
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
          std::copy_n(block_colour.begin() + (std::ptrdiff_t{y / 8} * bw + x / 8) * 3, 3,
                      c.pixels.begin() + (std::ptrdiff_t{y} * width + x) * 3);
      break;
    }
    case colour_cells: {
      // Each 2x2 cell, a chroma sample, in a dark colour of its own: the chroma
      // blocks' highest frequencies are often not zero, so that a block's data can
      // end in 1-bits instead of an end of block. The first 16 columns are white, so
      // that each MCU row's data begins with a DC difference of a long code, all
      // 1-bits but its last.
      const unsigned char dark[][3] = {{0, 0, 255}, {134, 0, 0}, {0, 68, 0}, {0, 0, 0}, {90, 0, 90}};
      for (std::uint32_t y = 0; y < height; y += 2)
        for (std::uint32_t x = 0; x < width; x += 2) {
          const unsigned char* colour = x < 16 ? colours[0] : dark[next_random(&state) % 5];
          for (std::uint32_t dy = y; dy < std::min(y + 2, height); ++dy)
            for (std::uint32_t dx = x; dx < std::min(x + 2, width); ++dx)
              std::copy_n(colour, 3, c.pixels.begin() + (std::ptrdiff_t{dy} * width + dx) * 3);
        }
      break;
    }
  }
  return c;
}

std::vector<JOCTET> encode_whole(const canvas& c) {
  compressor out;
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&out.cinfo, &bytes, &size);
  encode_canvas_rows(&out.cinfo, out.cinfo.dest, c.pixels.data(), c.width, 0, c.height);
  std::vector<JOCTET> whole(bytes, bytes + size);
  std::free(bytes);
  return whole;
}

// A destination of a few bytes, so that the join fills it many times over.
struct collecting_destination {
  jpeg_destination_mgr pub;
  JOCTET buffer[7];
  std::vector<JOCTET> bytes;
  bool opened = false, terminated = false;
};

collecting_destination* collector_of(j_compress_ptr cinfo) {
  return reinterpret_cast<collecting_destination*>(cinfo->dest);
}

void init_collecting(j_compress_ptr cinfo) {
  collecting_destination* d = collector_of(cinfo);
  d->opened = true;
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
}

boolean empty_collecting(j_compress_ptr cinfo) {
  collecting_destination* d = collector_of(cinfo);
  d->bytes.insert(d->bytes.end(), d->buffer, d->buffer + sizeof d->buffer);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
  return TRUE;
}

void term_collecting(j_compress_ptr cinfo) {
  collecting_destination* d = collector_of(cinfo);
  d->bytes.insert(d->bytes.end(), d->buffer, d->buffer + (sizeof d->buffer - d->pub.free_in_buffer));
  d->terminated = true;
}

// The canvas's stripes, ending at `ends`, each encoded and, where `read_them`, read
// on a thread of its own, stripe `tweaked` changed by `tweak`; whether each was read.
std::vector<bool> encode_stripes(const canvas& c, const std::vector<std::uint32_t>& ends,
                                 std::vector<stripe_destination_mgr>* stripes, bool read_them = true,
                                 std::size_t tweaked = 0, void (*tweak)(j_compress_ptr) = nullptr) {
  *stripes = std::vector<stripe_destination_mgr>(ends.size());
  std::vector<char> read(ends.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    threads.emplace_back([&, k] {
      compressor out;
      encode_canvas_rows(&out.cinfo, open_stripe_destination(&(*stripes)[k]), c.pixels.data(), c.width,
                         k == 0 ? 0 : ends[k - 1], ends[k], k == tweaked ? tweak : nullptr);
      read[k] = read_them && read_stripe(&(*stripes)[k]);
    });
  }
  for (std::thread& t : threads) t.join();
  return std::vector<bool>(read.begin(), read.end());
}

bool join(const std::vector<stripe_destination_mgr>& stripes, collecting_destination* to) {
  compressor out;
  to->pub.init_destination = init_collecting;
  to->pub.empty_output_buffer = empty_collecting;
  to->pub.term_destination = term_collecting;
  out.cinfo.dest = &to->pub;
  return join_stripes(&out.cinfo, stripes.data(), stripes.size());
}

// Where the stripes of a cut end, for a canvas `height` rows tall.
enum cut_kind { one_stripe, every_mcu_row, uneven, last_of_one_row };

const char* const cut_names[] = {"one_stripe", "every_mcu_row", "uneven", "last_of_one_row"};

std::vector<std::uint32_t> stripe_ends(cut_kind cut, std::uint32_t height, std::uint32_t unit) {
  std::vector<std::uint32_t> ends;
  if (cut == last_of_one_row) ends.push_back(height - 1);
  const std::uint32_t uneven_steps[] = {1, 3, 1, 2, 5};
  for (std::uint32_t at = 0, i = 0; cut == every_mcu_row || cut == uneven; ++i) {
    at += unit * (cut == uneven ? uneven_steps[i % 5] : 1);
    if (at >= height) break;
    ends.push_back(at);
  }
  ends.push_back(height);
  return ends;
}

struct table_case {
  canvas_kind kind;
  std::uint32_t width, height;
};

void PrintTo(const table_case& t, std::ostream* os) {
  *os << kind_names[t.kind] << " " << t.width << "x" << t.height;
}

class joined_stripes : public ::testing::TestWithParam<table_case> {};

TEST_P(joined_stripes, are_the_canvas_encoded_whole) {
  const table_case& t = GetParam();
  const canvas c = make_canvas(t.kind, t.width, t.height, 7);
  const std::vector<JOCTET> whole = encode_whole(c);
  compressor probe;
  set_output_format(&probe.cinfo, c.width, c.height);
  const std::uint32_t unit = stripe_row_unit(&probe.cinfo);
  ASSERT_EQ(unit, 16u);
  for (cut_kind cut : {one_stripe, every_mcu_row, uneven, last_of_one_row}) {
    // A last stripe of one row is a stripe of its own only where the rows above it
    // are whole MCU rows.
    if (cut == last_of_one_row && (c.height % unit != 1 || c.height == 1)) continue;
    SCOPED_TRACE(cut_names[cut]);
    const std::vector<std::uint32_t> ends = stripe_ends(cut, c.height, unit);
    std::vector<stripe_destination_mgr> stripes;
    const std::vector<bool> read = encode_stripes(c, ends, &stripes);
    ASSERT_EQ(std::count(read.begin(), read.end(), true), std::ptrdiff_t(ends.size()));
    // The library writes a stripe's header as the canvas's, but for the height.
    for (const stripe_destination_mgr& s : stripes) {
      ASSERT_LE(s.scan.header_size, whole.size());
      std::vector<JOCTET> header(s.bytes.begin(), s.bytes.begin() + std::ptrdiff_t(s.scan.header_size));
      EXPECT_EQ(header[s.scan.height_at] << 8 | header[s.scan.height_at + 1], int(s.scan.height));
      header[s.scan.height_at] = JOCTET(c.height >> 8);
      header[s.scan.height_at + 1] = JOCTET(c.height & 0xFF);
      EXPECT_TRUE(std::equal(header.begin(), header.end(), whole.begin()));
    }
    collecting_destination joined;
    ASSERT_TRUE(join(stripes, &joined));
    EXPECT_TRUE(joined.terminated);
    EXPECT_TRUE(joined.bytes == whole) << "joined " << joined.bytes.size() << " bytes, whole " << whole.size();
  }
}

std::vector<table_case> table() {
  std::vector<table_case> cases;
  for (canvas_kind kind : {white, noise, picture_in_margins, colour_bands, flat_blocks, colour_cells})
    for (std::uint32_t width : {1u, 8u, 15u, 16u, 17u, 333u, 1000u})
      for (std::uint32_t height : {16u, 17u, 31u, 100u, 257u}) cases.push_back({kind, width, height});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(canvases, joined_stripes, ::testing::ValuesIn(table()),
                         [](const auto& p) {
                           return std::string(kind_names[p.param.kind]) + "_" + std::to_string(p.param.width) +
                                  "x" + std::to_string(p.param.height);
                         });

// The canvas encoded whole into a stripe's destination, and read: its data unstuffed.
void encode_and_read_whole(const canvas& c, stripe_destination_mgr* whole, std::vector<JOCTET>* bytes) {
  compressor out;
  encode_canvas_rows(&out.cinfo, open_stripe_destination(whole), c.pixels.data(), c.width, 0, c.height);
  bytes->assign(whole->bytes.begin(), whole->bytes.begin() + std::ptrdiff_t(whole->size));
  ASSERT_TRUE(read_stripe(whole));
}

// How many bits stripe `k` has in the canvas's data: its own, its first DC
// differences coded against the stripe before.
std::uint64_t bits_in_canvas(const std::vector<stripe_destination_mgr>& stripes, std::size_t k) {
  const stripe_scan& s = stripes[k].scan;
  std::uint64_t bits = s.walk.bits;
  for (int c = 0; k > 0 && c < s.components; ++c) {
    const std::int64_t diff = std::int64_t{s.walk.first_dc[c]} - stripes[k - 1].scan.walk.last_dc[c];
    const int size = int(std::bit_width(std::uint64_t(diff < 0 ? -diff : diff)));
    bits += std::uint64_t(s.dc_codes[c].length[size] + size) - s.walk.first_dc_bits[c];
  }
  return bits;
}

TEST(stripe_join, joins_inside_a_byte_of_0xff) {
  // Canvases until one has a cut whose byte of the canvas's data, unstuffed, is 0xFF
  // and holds bits of both stripes: the join must run the bits on there and stuff
  // the byte. The canvases are seeded, so the search ends alike every run.
  bool found = false;
  for (std::uint32_t seed = 1; seed < 4000 && !found; ++seed) {
    const canvas c = make_canvas(colour_cells, 17 + seed % 48, 256, seed);
    stripe_destination_mgr whole;
    std::vector<JOCTET> bytes;
    encode_and_read_whole(c, &whole, &bytes);
    const JOCTET* data = whole.bytes.data() + whole.scan.header_size;
    std::vector<stripe_destination_mgr> stripes;
    encode_stripes(c, stripe_ends(every_mcu_row, c.height, 16), &stripes);
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < stripes.size(); ++k) total += bits_in_canvas(stripes, k);
    ASSERT_EQ(total, whole.scan.walk.bits);
    std::uint64_t at = bits_in_canvas(stripes, 0);
    for (std::size_t k = 1; k < stripes.size() && !found; at += bits_in_canvas(stripes, k++)) {
      if (at % 8 == 0 || data[at / 8] != 0xFF) continue;
      found = true;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", stripe " + std::to_string(k));
      collecting_destination joined;
      ASSERT_TRUE(join(stripes, &joined));
      EXPECT_TRUE(joined.bytes == bytes);
    }
  }
  EXPECT_TRUE(found);
}

TEST(stripe_join, pads_the_last_byte_with_ones_and_stuffs_it_as_the_library_does) {
  // read_stripe checks every stripe's padding against its walk: 1-bits only, and no
  // byte past the one that holds the last bit. A canvas whose last data bits are
  // 1-bits gets a last byte of 0xFF, which the library stuffs like any other: the
  // join must write it so too.
  bool found = false;
  for (std::uint32_t seed = 1; seed < 4000 && !found; ++seed) {
    const canvas c = make_canvas(colour_cells, 17 + seed % 48, 32, seed);
    stripe_destination_mgr whole;
    std::vector<JOCTET> bytes;
    encode_and_read_whole(c, &whole, &bytes);
    const std::uint64_t bits = whole.scan.walk.bits;
    if (bits % 8 == 0 || whole.bytes[whole.scan.header_size + std::size_t(bits / 8)] != 0xFF) continue;
    found = true;
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[bytes.size() - 4], 0xFF);
    EXPECT_EQ(bytes[bytes.size() - 3], 0x00);
    std::vector<stripe_destination_mgr> stripes;
    encode_stripes(c, {16, 32}, &stripes);
    collecting_destination joined;
    ASSERT_TRUE(join(stripes, &joined));
    EXPECT_TRUE(joined.bytes == bytes);
  }
  EXPECT_TRUE(found);
}

struct refusal_case {
  const char* name;
  std::vector<std::uint32_t> ends;    // of a canvas of 48 rows
  void (*tweak)(j_compress_ptr);      // of the second stripe
  bool truncated;                     // the second stripe's data cut to half, EOI after it
  bool read;                          // whether the second stripe reads
};

void PrintTo(const refusal_case& t, std::ostream* os) { *os << t.name; }

class refused_stripes : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refused_stripes, are_not_joined_and_nothing_is_written) {
  const refusal_case& t = GetParam();
  const canvas c = make_canvas(noise, 40, 48, 3);
  std::vector<stripe_destination_mgr> stripes;
  encode_stripes(c, t.ends, &stripes, false, 1, t.tweak);
  if (t.truncated) {
    stripe_destination_mgr& s = stripes[1];
    s.size = s.size / 2;
    s.bytes[s.size++] = 0xFF;
    s.bytes[s.size++] = JPEG_EOI;
  }
  bool all_read = true;
  for (stripe_destination_mgr& s : stripes) all_read = read_stripe(&s) && all_read;
  EXPECT_EQ(all_read, t.read);
  if (!all_read) return;
  collecting_destination joined;
  EXPECT_FALSE(join(stripes, &joined));
  EXPECT_FALSE(joined.opened);
  EXPECT_TRUE(joined.bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    cases, refused_stripes,
    ::testing::Values(
        refusal_case{"cut_inside_an_mcu_row", {8, 48}, nullptr, false, true},
        refusal_case{"another_quality", {16, 48}, [](j_compress_ptr c) { jpeg_set_quality(c, 75, FALSE); }, false, true},
        refusal_case{"tables_of_its_own", {16, 48}, [](j_compress_ptr c) { c->optimize_coding = TRUE; }, false, true},
        refusal_case{"another_sampling", {16, 48}, [](j_compress_ptr c) { c->comp_info[0].h_samp_factor = 1; }, false,
                     true},
        refusal_case{"restart_markers", {16, 48}, [](j_compress_ptr c) { c->restart_interval = 1; }, false, false},
        refusal_case{"progressive", {16, 48}, [](j_compress_ptr c) { jpeg_simple_progression(c); }, false, false},
        refusal_case{"data_that_ends_too_soon", {16, 48}, nullptr, true, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
