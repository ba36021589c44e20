// The whole tool, run as a user runs it, with its console text checked to the byte.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_info.h"
#include "console.h"
#include "jpeg_fixture.h"
#include "reference.h"
#include "tool_runner.h"

namespace {

// With no paths, the usage goes to standard error alone and the status is 1; the text is matched
// as one run, so its line breaks and the build's info address must stay exactly so.
TEST(usage, no_arguments_shows_the_usage_and_exits_1) {
  tool_run run = run_tool({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Pendrolo"), std::string::npos);
  EXPECT_NE(run.err.find("This application centeres images in JPG format.\n\nHow to use it:\n"
                         "Drag and drop JPG files on this application in Windows Explorer.\n-or-\n"
                         "Type the full path to files as parameters on command line.\n\n\n"
                         "More info on " PENDROLO_INFO_URL),
            std::string::npos);
}

// The two maxima are taken apart: 800 wide from a.jpg and 900 tall from c.jpg give an 800x900
// canvas that no single input has.
TEST(survey, canvas_takes_largest_width_and_largest_height_independently) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 800, .height = 600});
  write_fixture(dir / "b.jpg", {.width = 640, .height = 480});
  write_fixture(dir / "c.jpg", {.width = 600, .height = 900});
  tool_run run = run_tool({dir / "a.jpg", dir / "b.jpg", dir / "c.jpg"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(800, 600, dir / "a.jpg") + image_line(640, 480, dir / "b.jpg") +
                                 image_line(600, 900, dir / "c.jpg"),
                             800, 900,
                             centered_line(dir / "a.jpg") + centered_line(dir / "b.jpg") +
                                 centered_line(dir / "c.jpg")));
  EXPECT_EQ(run.err, "");
}

// One troublesome argument between two good ones: the run reports it (or passes over
// it) and goes on; it never counts towards the canvas.
struct refusal_case {
  const char* name;
  // Puts the troublesome entry at the given path; the missing case writes nothing there.
  void (*make)(const std::string& path);
  bool silent;  // cannot be opened: no line at all
};

// The first six are files the tool opens but will not centre, so each gets an error line in the
// survey and again in the pass; the last three cannot be opened as files, and are flagged silent.
const refusal_case refusal_cases[] = {
    {"greyscale", [](const std::string& p) { write_fixture(p, {.width = 900, .height = 900, .components = 1}); }, false},
    {"cmyk", [](const std::string& p) { write_fixture(p, {.width = 900, .height = 900, .components = 4}); }, false},
    {"text", [](const std::string& p) { write_bytes(p, {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g', '\n'}); }, false},
    {"empty", [](const std::string& p) { write_bytes(p, {}); }, false},
    {"cut_before_scan",
     [](const std::string& p) {
       std::vector<unsigned char> b = encode_fixture({.width = 900, .height = 900});
       // Only the first 300 bytes are kept, so the file ends early.
       b.resize(300);
       write_bytes(p, b);
     },
     false},
    {"wider_than_library_limit",
     [](const std::string& p) {
       std::vector<unsigned char> b = encode_fixture({.width = 16, .height = 16});
       // Only the declared width, 65501, differs from a good 16x16 file; its data stays as
       // encoded.
       patch_frame_size(&b, 65501, 16);
       write_bytes(p, b);
     },
     false},
    {"folder", [](const std::string& p) { mkdir(p.c_str(), 0700); }, true},
    {"missing", [](const std::string&) {}, true},
    {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, true},
};

// Lets failure messages show a case by its name.
void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class refusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refusal, is_reported_or_passed_over_and_the_run_goes_on) {
  scratch_dir dir;
  const std::string bad = dir / "bad.jpg", first = dir / "first.jpg", last = dir / "last.jpg";
  write_fixture(first, {.width = 40, .height = 30});
  GetParam().make(bad);
  write_fixture(last, {.width = 20, .height = 50});
  tool_run run = run_tool({first, bad, last});
  // A silent case leaves no line in either section.
  const std::string bad_line = GetParam().silent ? "" : error_line(bad);
  EXPECT_EQ(run.status, 0);
  // The canvas is 40x50, width from the first file and height from the last, whatever the bad file
  // holds.
  EXPECT_EQ(run.out, console(image_line(40, 30, first) + bad_line + image_line(20, 50, last), 40, 50,
                             centered_line(first) + bad_line + centered_line(last)));
  EXPECT_FALSE(file_exists(dir / "bad-center.jpg"));
}

// The lambda names each instance after its case, such as refusal/greyscale.
INSTANTIATE_TEST_SUITE_P(, refusal, ::testing::ValuesIn(refusal_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// With every input refused or passed over, the canvas is 0x0 and the status is still 0; the
// missing file leaves no line at all.
TEST(survey, nothing_accepted_gives_a_zero_canvas) {
  scratch_dir dir;
  write_fixture(dir / "grey.jpg", {.components = 1});
  tool_run run = run_tool({dir / "grey.jpg", dir / "missing.jpg"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(error_line(dir / "grey.jpg"), 0, 0, error_line(dir / "grey.jpg")));
}

// Paths are not merged: one file given as a.jpg and ./a.jpg is measured, centred and printed once
// per spelling.
TEST(survey, a_path_given_twice_is_measured_twice_and_printed_as_typed) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 24, .height = 8});
  tool_run run = run_tool({"a.jpg", "./a.jpg"}, {.cwd = dir.path()});
  EXPECT_EQ(run.out, console(image_line(24, 8, "a.jpg") + image_line(24, 8, "./a.jpg"), 24, 8,
                             centered_line("a.jpg") + centered_line("./a.jpg")));
}

// Nothing is parsed as an option: -v.jpg is centred to -v-center.jpg, and --help is a missing
// file, passed over silently.
TEST(survey, arguments_that_look_like_options_are_paths) {
  scratch_dir dir;
  write_fixture(dir / "-v.jpg", {.width = 8, .height = 8});
  tool_run run = run_tool({"-v.jpg", "--help"}, {.cwd = dir.path()});
  EXPECT_EQ(run.out, console(image_line(8, 8, "-v.jpg"), 8, 8, centered_line("-v.jpg")));
  EXPECT_TRUE(file_exists(dir / "-v-center.jpg"));
}

}  // namespace

namespace {

// On Windows '\' separates folders as '/' does: each output lands beside its input,
// and two inputs that give one output name clash however they are spelt.
TEST(windows_paths, backslashes_separate_folders) {
  if (!tool_is_windows()) GTEST_SKIP() << "'\\' separates folders only on Windows";
  scratch_dir dir;
  mkdir((dir / "sub").c_str(), 0700);
  write_fixture(dir / "sub/a.jpg", {.width = 30, .height = 20});
  write_fixture(dir / "sub/b.jpg", {.width = 20, .height = 30, .seed = 2});
  write_fixture(dir / "sub/a.jpeg", {.width = 20, .height = 20, .seed = 3});
  // a.jpeg gives the output name a-center.jpg, the same as sub\a.jpg, so it is measured in the
  // survey but gets an error line in the pass.
  tool_run run = run_tool({"sub\\a.jpg", "sub/b.jpg", ".\\sub\\a.jpeg"}, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 0);
  // Its 20x20 still counts in the survey, though the 30x30 canvas comes from the other two files.
  EXPECT_EQ(run.out, console(image_line(30, 20, "sub\\a.jpg") + image_line(20, 30, "sub/b.jpg") +
                                 image_line(20, 20, ".\\sub\\a.jpeg"),
                             30, 30,
                             centered_line("sub\\a.jpg") + centered_line("sub/b.jpg") +
                                 error_line(".\\sub\\a.jpeg")));
  // The 30x20 picture on the 30x30 canvas is padded with 5 rows above and 5 below.
  EXPECT_EQ(read_bytes(dir / "sub/a-center.jpg"), reference_center(dir / "sub/a.jpg", 30, 20, 30, 30, dir / "r.ppm"));
  EXPECT_EQ(read_bytes(dir / "sub/b-center.jpg"), reference_center(dir / "sub/b.jpg", 20, 30, 30, 30, dir / "r.ppm"));
  // Nothing lands in the working folder, neither an output named with backslashes nor the
  // reference scratch file, which reference_center removes.
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"sub"});
}

}  // namespace
