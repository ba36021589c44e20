// Damaged input and a hostile environment: each ends in the error line or a correct
// output, with status 0, and never in a crash, a leak or a changed input.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "tool_runner.h"

namespace {

TEST(faults, a_file_shorter_than_its_size_is_a_short_read) {
  const std::string claimed = "/sys/kernel/mm/transparent_hugepage/enabled";  // says 4096 bytes
  if (access(claimed.c_str(), R_OK) != 0) GTEST_SKIP() << "no sysfs file here";
  tool_run run = run_tool({claimed});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(error_line(claimed), 0, 0, error_line(claimed)));
}

// A few bytes that claim the largest progressive picture the library takes: its
// coefficients, held whole, cannot be had under a limit, so the file fails in the
// centering pass and is left as it was.
TEST(faults, a_tiny_file_claiming_65500_squared_pixels) {
  if (tool_is_sanitized) GTEST_SKIP() << "address space limits do not apply here";
  scratch_dir dir;
  std::vector<unsigned char> bytes = encode_fixture({.width = 16, .height = 16, .progressive = true});
  patch_frame_size(&bytes, 65500, 65500);
  write_bytes(dir / "huge.jpg", bytes);
  tool_run run = run_tool({"huge.jpg"}, {.cwd = dir.path(), .address_space_mib = 1024});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(65500, 65500, "huge.jpg"), 65500, 65500, error_line("huge.jpg")));
  EXPECT_EQ(read_bytes(dir / "huge.jpg"), bytes);
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"huge.jpg"});
}

// Every error path of both passes under memcheck: no invalid access, no leak.
TEST(faults, memcheck_finds_nothing_on_the_error_paths) {
  if (tool_is_sanitized) GTEST_SKIP() << "memcheck does not run sanitized code";
  if (system("command -v valgrind >/dev/null") != 0) GTEST_SKIP() << "valgrind is not installed";
  scratch_dir dir;
  // Every output is written under a 2 KiB file size limit: the canvas-sized full.jpg
  // (an output of about 3.3 KB) fails to write, the small pictures' outputs fit.
  std::vector<unsigned char> good = encode_fixture({.width = 40, .height = 30, .quality = 95});
  write_bytes(dir / "good.jpg", good);
  write_bytes(dir / "cut_in_data.jpg", std::vector<unsigned char>(good.begin(), good.begin() + good.size() * 4 / 5));
  write_bytes(dir / "cut_in_header.jpg", std::vector<unsigned char>(good.begin(), good.begin() + 100));
  write_bytes(dir / "empty.jpg", {});
  write_bytes(dir / "text.jpg", {'t', 'e', 'x', 't'});
  write_fixture(dir / "grey.jpg", {.components = 1});
  write_fixture(dir / "full.jpg", {.width = 200, .height = 150, .quality = 95});
  write_bytes(dir / "folder.jpg", good);
  ASSERT_EQ(mkdir((dir / "folder-center.jpg").c_str(), 0700), 0);
  write_bytes(dir / "good-center.jpg", good);  // an input too, so good.jpg's output is refused

  tool_run run = run_tool({"good.jpg", "cut_in_data.jpg", "cut_in_header.jpg", "empty.jpg", "text.jpg",
                           "grey.jpg", "missing.jpg", "full.jpg", "folder.jpg", "good-center.jpg"},
                          {.cwd = dir.path(),
                           .file_size_kib = 2,
                           .prefix = {"valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
                                      "--errors-for-leak-kinds=definite,indirect,possible"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string survey = image_line(40, 30, "good.jpg") + image_line(40, 30, "cut_in_data.jpg") +
                             error_line("cut_in_header.jpg") + error_line("empty.jpg") + error_line("text.jpg") +
                             error_line("grey.jpg") + image_line(200, 150, "full.jpg") +
                             image_line(40, 30, "folder.jpg") + image_line(40, 30, "good-center.jpg");
  const std::string centering = error_line("good.jpg") + centered_line("cut_in_data.jpg") +
                                error_line("cut_in_header.jpg") + error_line("empty.jpg") + error_line("text.jpg") +
                                error_line("grey.jpg") + error_line("full.jpg") + error_line("folder.jpg") +
                                centered_line("good-center.jpg");
  EXPECT_EQ(run.out, console(survey, 200, 150, centering));
}

}  // namespace
