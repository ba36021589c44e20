// The input-side adapters: the memory source at the end of its data, the error
// manager's throw out of the library, and whole-file loading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "centering/placement.h"
#include "codec/heap_block.h"
#include "codec/memory_source_mgr.h"
#include "codec/processing_failure.h"
#include "codec/throwing_error_mgr.h"
#include "codec/whole_file.h"
#include "jpeg_fixture.h"
#include "tool_runner.h"

namespace {

struct source_case {
  long skip;
  bool at_eoi;  // else: still in the data, 3 bytes further on
};

TEST(memory_source, skip_within_data_advances_and_past_it_serves_eoi) {
  const JOCTET data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const source_case cases[] = {{3, false}, {9, false}, {10, true}, {11, true}, {-1, true}};
  for (const source_case& c : cases) {
    SCOPED_TRACE(c.skip);
    memory_source_mgr mgr;
    jpeg_decompress_struct cinfo;
    cinfo.src = init_memory_source(&mgr, data, sizeof data);
    EXPECT_EQ(mgr.pub.bytes_in_buffer, 0u);
    mgr.pub.init_source(&cinfo);
    EXPECT_EQ(mgr.pub.next_input_byte, data);
    EXPECT_EQ(mgr.pub.bytes_in_buffer, 10u);
    mgr.pub.skip_input_data(&cinfo, c.skip);
    if (c.at_eoi) {
      ASSERT_EQ(mgr.pub.bytes_in_buffer, 2u);
      EXPECT_EQ(mgr.pub.next_input_byte[0], 0xFF);
      EXPECT_EQ(mgr.pub.next_input_byte[1], 0xD9);
    } else {
      EXPECT_EQ(mgr.pub.next_input_byte, data + c.skip);
      EXPECT_EQ(mgr.pub.bytes_in_buffer, static_cast<size_t>(10 - c.skip));
    }
  }
}

TEST(memory_source, refills_with_eoi_as_often_as_asked) {
  const JOCTET data[1] = {0};
  memory_source_mgr mgr;
  jpeg_decompress_struct cinfo;
  cinfo.src = init_memory_source(&mgr, data, 1);
  mgr.pub.init_source(&cinfo);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(mgr.pub.fill_input_buffer(&cinfo));
    ASSERT_EQ(mgr.pub.bytes_in_buffer, 2u);
    EXPECT_EQ(std::memcmp(mgr.pub.next_input_byte, "\xFF\xD9", 2), 0);
    mgr.pub.next_input_byte += 2;
    mgr.pub.bytes_in_buffer = 0;
  }
}

// Decodes `bytes` through the program's own managers; throws what the library throws.
std::vector<unsigned char> decode(const std::vector<unsigned char>& bytes, unsigned* width,
                                  unsigned* height) {
  throwing_error_mgr err;
  memory_source_mgr src;
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = init_throwing_error_mgr(&err);
  jpeg_create_decompress(&cinfo);
  struct destroyer {
    jpeg_decompress_struct* c;
    ~destroyer() { jpeg_destroy_decompress(c); }
  } destroy{&cinfo};
  cinfo.src = init_memory_source(&src, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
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

// Closes a file the test opened.
struct opened {
  platform_file file;
  ~opened() { close_file(file); }
};

class whole_file_test : public ::testing::Test {
 protected:
  heap_block load(const std::string& path, std::uint32_t* size) {
    opened in{open_for_reading(path.c_str())};
    if (in.file == invalid_platform_file) throw std::runtime_error("cannot open " + path);
    return load_whole_file(in.file, size);
  }
  scratch_dir dir;
};

TEST_F(whole_file_test, reads_every_byte_including_none) {
  for (std::size_t n : {0u, 1u, 70000u}) {
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    write_bytes(dir / "f", bytes);
    std::uint32_t size = 99;
    heap_block image = load(dir / "f", &size);
    ASSERT_EQ(size, n);
    EXPECT_EQ(std::vector<unsigned char>(image.get(), image.get() + n), bytes);
  }
}

TEST_F(whole_file_test, refuses_files_of_4_gib_or_more) {
  // Sparse: takes no disk space.
  int fd = open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) + 2), 0);
  close(fd);
  std::uint32_t size = 0;
  EXPECT_THROW(load(dir / "huge", &size), int);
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
