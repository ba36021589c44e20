// The input-side adapters: the file source at block edges and at the end of its
// data, the error manager's throw out of the library, and the header stage's size
// rule.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "centering/header_stage.h"
#include "centering/placement.h"
#include "codec/file_source_mgr.h"
#include "codec/processing_failure.h"
#include "codec/throwing_error_mgr.h"
#include "codec/codec_objects.h"
#include "jpeg_fixture.h"
#include "tool_runner.h"

namespace {

// Closes a file the test opened.
struct opened {
  platform_file file;
  ~opened() { close_file(file); }
};

// A file of `n` bytes, byte i being i * 7.
std::vector<unsigned char> counting_bytes(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  return bytes;
}

bool at_eoi(const jpeg_source_mgr& src) {
  return src.bytes_in_buffer == 2 && src.next_input_byte[0] == 0xFF && src.next_input_byte[1] == 0xD9;
}

// After the first read, a skip lands within it, past it at any offset of the file
// (read from there, a small read again, and nothing before it), or at the end or
// past it (EOI), as a whole file in memory would give.
struct skip_case {
  long skip;
  long lands_at;  // the offset of the next byte served; -1 for EOI
};

TEST(file_source, a_skip_lands_where_the_whole_file_would_and_past_its_end_serves_eoi) {
  const long first = long{file_source_first_read};
  const long size = 3 * long{file_source_block} + 100;
  const skip_case cases[] = {{3, 3},         {first - 1, first - 1}, {first, first}, {first + 5, first + 5},
                             {size - 1, size - 1}, {size, -1}, {size + 1, -1}, {-1, -1}};
  scratch_dir dir;
  const std::vector<unsigned char> bytes = counting_bytes(size);
  write_bytes(dir / "f", bytes);
  for (const skip_case& c : cases) {
    SCOPED_TRACE(c.skip);
    opened in{open_for_reading((dir / "f").c_str())};
    decompressor d;
    file_source_mgr mgr;
    init_file_source(&d.cinfo, &mgr, in.file, size);
    ASSERT_EQ(d.cinfo.src, &mgr.pub);
    EXPECT_EQ(mgr.pub.bytes_in_buffer, 0u);
    mgr.pub.init_source(&d.cinfo);
    ASSERT_TRUE(mgr.pub.fill_input_buffer(&d.cinfo));
    ASSERT_EQ(long(mgr.pub.bytes_in_buffer), first);
    mgr.pub.skip_input_data(&d.cinfo, c.skip);
    if (mgr.pub.bytes_in_buffer == 0) {
      ASSERT_TRUE(mgr.pub.fill_input_buffer(&d.cinfo));
    }
    if (c.lands_at < 0) {
      EXPECT_TRUE(at_eoi(mgr.pub));
    } else {
      ASSERT_FALSE(at_eoi(mgr.pub));
      EXPECT_EQ(mgr.pub.next_input_byte[0], bytes[c.lands_at]);
      const long read_to = c.lands_at < first ? first : std::min(size, c.lands_at + first);
      EXPECT_EQ(lseek(int(in.file), 0, SEEK_CUR), read_to);
      EXPECT_EQ(long(mgr.pub.bytes_in_buffer), read_to - c.lands_at);
    }
  }
}

// Reads grow to a block; every byte is served once, then EOI as often as asked.
TEST(file_source, serves_every_byte_then_eoi_as_often_as_asked) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, 4 * file_source_block + 1}) {
    SCOPED_TRACE(n);
    scratch_dir dir;
    const std::vector<unsigned char> bytes = counting_bytes(n);
    write_bytes(dir / "f", bytes);
    opened in{open_for_reading((dir / "f").c_str())};
    decompressor d;
    file_source_mgr mgr;
    init_file_source(&d.cinfo, &mgr, in.file, n);
    std::vector<unsigned char> served;
    std::size_t largest = 0;
    for (int eois = 0; eois < 3;) {
      ASSERT_TRUE(mgr.pub.fill_input_buffer(&d.cinfo));
      if (at_eoi(mgr.pub) && served.size() == n) {
        ++eois;
      } else {
        largest = std::max(largest, mgr.pub.bytes_in_buffer);
        served.insert(served.end(), mgr.pub.next_input_byte, mgr.pub.next_input_byte + mgr.pub.bytes_in_buffer);
      }
      mgr.pub.next_input_byte += mgr.pub.bytes_in_buffer;
      mgr.pub.bytes_in_buffer = 0;
    }
    EXPECT_EQ(served, bytes);
    EXPECT_EQ(largest, std::min(n, n > file_source_block ? file_source_block : n));
  }
}

// A file that ends before the size it had when opened fails as the read reaches
// the shortfall.
TEST(file_source, a_file_shorter_than_its_size_is_a_short_read) {
  scratch_dir dir;
  write_bytes(dir / "f", counting_bytes(1000));
  opened in{open_for_reading((dir / "f").c_str())};
  decompressor d;
  file_source_mgr mgr;
  init_file_source(&d.cinfo, &mgr, in.file, 1010);
  try {
    mgr.pub.fill_input_buffer(&d.cinfo);
    ADD_FAILURE() << "served a short read";
  } catch (int value) {
    EXPECT_EQ(value, check_failure);
  }
}

// Decodes `bytes`, from a file, through the program's own managers; throws what the
// library throws.
std::vector<unsigned char> decode(const std::vector<unsigned char>& bytes, unsigned* width,
                                  unsigned* height) {
  scratch_dir dir;
  write_bytes(dir / "f.jpg", bytes);
  opened in{open_for_reading((dir / "f.jpg").c_str())};
  decompressor d;
  jpeg_decompress_struct& cinfo = d.cinfo;
  file_source_mgr src;
  init_file_source(&cinfo, &src, in.file, bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  *width = cinfo.output_width;
  *height = cinfo.output_height;
  std::size_t row_bytes = std::size_t{cinfo.output_width} * cinfo.output_components;
  std::vector<unsigned char> pixels(row_bytes * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + cinfo.output_scanline * row_bytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return pixels;
}

TEST(throwing_error_mgr, library_errors_leave_the_library_as_minus_one) {
  std::vector<unsigned char> good = encode_fixture({.width = 32, .height = 32});
  std::vector<unsigned char> before_scan(good.begin(), good.begin() + 200);
  const std::vector<unsigned char> rejected[] = {
      {}, {'h', 'e', 'l', 'l', 'o'}, {0xFF, 0xD8}, before_scan};
  for (const auto& bytes : rejected) {
    SCOPED_TRACE(bytes.size());
    unsigned w, h;
    try {
      decode(bytes, &w, &h);
      ADD_FAILURE() << "decoded a stream the library should reject";
    } catch (int value) {
      EXPECT_EQ(value, library_failure);
    }
  }
}

TEST(throwing_error_mgr, stream_cut_in_its_data_still_decodes_whole) {
  const jpeg_fixture f{.width = 64, .height = 64, .quality = 95};
  std::vector<unsigned char> cut = encode_fixture(f);
  cut.resize(cut.size() / 2);
  unsigned w = 0, h = 0;
  std::vector<unsigned char> pixels = decode(cut, &w, &h);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 64u);
  // What the data no longer holds comes out mid-grey.
  for (std::size_t i = pixels.size() - 64 * 3; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 128);
}

// Refused in both passes, as they always were, before anything is read.
TEST(header_stage, refuses_files_of_4_gib_or_more) {
  scratch_dir dir;
  std::vector<unsigned char> jpeg = encode_fixture({});
  write_bytes(dir / "huge.jpg", jpeg);
  // Sparse: takes no disk space.
  ASSERT_EQ(truncate((dir / "huge.jpg").c_str(), (off_t{1} << 32) + 2), 0);
  jpeg_input in;
  held_name argument;
  ASSERT_EQ(hold_argument((dir / "huge.jpg").c_str(), &argument), name_held);
  EXPECT_THROW(read_header(&in, argument), int);
}

TEST(open_for_reading, only_regular_files_open) {
  scratch_dir dir;
  write_bytes(dir / "file", {1});
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir.path(), dir / "missing", dir / "fifo", std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    opened in{open_for_reading(path.c_str())};
    EXPECT_EQ(in.file, invalid_platform_file);
  }
  opened in{open_for_reading((dir / "file").c_str())};
  ASSERT_NE(in.file, invalid_platform_file);
  EXPECT_EQ(fcntl(static_cast<int>(in.file), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

// The walk by components, through links of this process's own, reaches the file an
// open of the whole path reaches, or nothing where the open reaches nothing.
TEST(open_for_reading, walks_a_path_as_the_kernel_resolves_it) {
  scratch_dir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  write_bytes(dir / "sub/file", {1});
  for (const auto& [link, to] : std::vector<std::pair<std::string, std::string>>{
           {"to-sub", "sub/"}, {"absolute", dir / "sub"}, {"round", "sub/../sub/."}, {"chain", "to-sub"},
           {"loop", "loop"}, {"to-file", "sub/file"}})
    ASSERT_EQ(symlink(to.c_str(), (dir / link).c_str()), 0);
  for (const char* path : {"sub/file", "sub//file", "sub/./file", "to-sub/file", "absolute/file", "round/file",
                           "chain/file", "to-sub/../sub/file", "to-file", "sub/file/", "sub/file/.", "to-file/",
                           "loop/file", "sub", "to-sub/", "missing/file"}) {
    SCOPED_TRACE(path);
    opened walked{open_for_reading((dir / path).c_str())};
    const int kernel = open((dir / path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat seen = {};
    const bool regular = kernel >= 0 && fstat(kernel, &seen) == 0 && S_ISREG(seen.st_mode);
    if (kernel >= 0) close(kernel);
    ASSERT_EQ(walked.file != invalid_platform_file, regular);
    if (regular) {
      EXPECT_EQ(identity_of(walked.file).inode, static_cast<std::uint64_t>(seen.st_ino));
    }
  }
}

TEST(memory, byte_counts_that_overflow_are_refused) {
  EXPECT_EQ(pixel_buffer_bytes(65500, 65500), std::size_t{65500} * 65500 * 3);
  EXPECT_EQ(pixel_buffer_bytes(0, 7), 0u);
  for (auto size : {std::pair<std::uint32_t, std::uint32_t>{UINT32_MAX, UINT32_MAX}, {UINT32_MAX / 2, UINT32_MAX}}) {
    try {
      pixel_buffer_bytes(size.first, size.second);
      ADD_FAILURE() << size.first << "x" << size.second;
    } catch (int value) {
      EXPECT_EQ(value, check_failure);
    }
  }
}

}  // namespace
