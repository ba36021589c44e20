// The centering pass: output bytes against the distribution's reference tools, the
// file an output is, and what a run does around its outputs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "reference.h"
#include "tool_runner.h"

namespace {

struct geometry_case {
  const char* name;
  jpeg_fixture picture;
  unsigned canvas_width, canvas_height;
  unsigned keep_percent = 100;  // of the encoded file, to cut it short
};

void PrintTo(const geometry_case& c, std::ostream* os) { *os << c.name; }

const geometry_case geometry_cases[] = {
    {"exact_fit", {.width = 64, .height = 48}, 64, 48},
    {"even_margins", {.width = 40, .height = 30}, 64, 48},
    {"one_column_more", {.width = 100, .height = 60}, 101, 60},
    {"one_row_more", {.width = 100, .height = 60}, 100, 61},
    {"odd_both_ways", {.width = 33, .height = 17}, 64, 48},
    {"taller_canvas_only", {.width = 64, .height = 20}, 64, 48},
    {"single_pixel", {.width = 1, .height = 1}, 17, 9},
    {"sampling_444", {.width = 50, .height = 30, .luma_h = 1, .luma_v = 1}, 70, 31},
    {"sampling_422", {.width = 50, .height = 30, .luma_h = 2, .luma_v = 1}, 70, 31},
    {"progressive", {.width = 50, .height = 30, .progressive = true}, 51, 40},
    {"arithmetic", {.width = 50, .height = 30, .arithmetic = true}, 51, 40},
    {"restart_markers", {.width = 50, .height = 70, .restart_rows = 1}, 52, 80},
    {"cut_short", {.width = 120, .height = 90, .quality = 95}, 130, 100, 60},
    // Nothing of the input's own segments carries over; the reference encoder
    // writes none of them either.
    {"exif_icc_comment", {.width = 50, .height = 30, .segments = true}, 64, 48},
    {"exif_icc_comment_progressive", {.width = 50, .height = 30, .progressive = true, .segments = true}, 50, 31},
    // Rows go to the encoder sixteen at a time: a picture that ends inside a strip,
    // at odd offsets both ways, and pictures one row or one column thin.
    {"height_not_a_multiple_of_16_at_odd_offsets", {.width = 50, .height = 37}, 81, 71},
    {"one_row", {.width = 40, .height = 1}, 64, 48},
    {"one_column", {.width = 1, .height = 40}, 64, 48},
    {"progressive_at_odd_offsets", {.width = 45, .height = 35, .progressive = true}, 80, 70},
    {"arithmetic_at_odd_offsets", {.width = 45, .height = 35, .arithmetic = true}, 80, 70},
    {"cut_short_at_odd_offsets", {.width = 97, .height = 61, .quality = 95}, 130, 100, 55},
};

class geometry : public ::testing::TestWithParam<geometry_case> {};

// The canvas comes from a second file of exactly the canvas size.
TEST_P(geometry, output_matches_the_reference_tools_byte_for_byte) {
  const geometry_case& c = GetParam();
  scratch_dir dir;
  std::vector<unsigned char> bytes = encode_fixture(c.picture);
  bytes.resize(bytes.size() * c.keep_percent / 100);
  write_bytes(dir / "picture.jpg", bytes);
  write_fixture(dir / "sizer.jpg", {.width = c.canvas_width, .height = c.canvas_height, .seed = 9});
  tool_run run = run_tool({dir / "picture.jpg", dir / "sizer.jpg"});
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.out, console(image_line(c.picture.width, c.picture.height, dir / "picture.jpg") +
                                 image_line(c.canvas_width, c.canvas_height, dir / "sizer.jpg"),
                             c.canvas_width, c.canvas_height,
                             centered_line(dir / "picture.jpg") + centered_line(dir / "sizer.jpg")));
  EXPECT_EQ(read_bytes(dir / "picture-center.jpg"),
            reference_center(dir / "picture.jpg", c.picture.width, c.picture.height, c.canvas_width,
                             c.canvas_height, dir / "reference.jpg"));
  EXPECT_EQ(read_bytes(dir / "picture.jpg"), bytes);
}

INSTANTIATE_TEST_SUITE_P(, geometry, ::testing::ValuesIn(geometry_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// A strip's margins are whitened for each picture: a narrow picture after a wide
// one must not show the wide one's pixels beside it, on one core or on all.
TEST(strips, a_narrow_picture_after_a_wide_one_has_white_margins) {
  for (const std::vector<std::string>& prefix : {one_core, std::vector<std::string>{}}) {
    scratch_dir dir;
    const std::vector<std::string> names = {"wide.jpg", "narrow.jpg", "wide2.jpg", "narrow2.jpg"};
    const unsigned sizes[][2] = {{120, 40}, {10, 60}, {118, 50}, {12, 58}};
    std::string survey, centering;
    for (unsigned i = 0; i < 4; ++i) {
      write_fixture(dir / names[i], {.width = sizes[i][0], .height = sizes[i][1], .seed = i + 1});
      survey += image_line(sizes[i][0], sizes[i][1], names[i]);
      centering += centered_line(names[i]);
    }
    tool_run run = run_tool(names, {.cwd = dir.path(), .prefix = prefix});
    ASSERT_EQ(run.out, console(survey, 120, 60, centering));
    for (unsigned i = 0; i < 4; ++i)
      EXPECT_EQ(read_bytes(dir / (names[i].substr(0, names[i].size() - 4) + "-center.jpg")),
                reference_center(dir / names[i], sizes[i][0], sizes[i][1], 120, 60, dir / "r.ppm"))
          << names[i] << (prefix.empty() ? " on all cores" : " on one core");
  }
}

// A canvas far larger than its pictures costs a strip of its rows, not the canvas:
// 8000x6000 (144 MB as a whole canvas) under a 48 MiB address space limit.
TEST(strips, a_canvas_far_larger_than_its_pictures_fits_a_small_limit) {
  if (tool_is_sanitized) GTEST_SKIP() << "address space limits do not apply here";
  scratch_dir dir;
  write_fixture(dir / "panorama.jpg", {.width = 8000, .height = 8});
  write_fixture(dir / "tower.jpg", {.width = 8, .height = 6000, .seed = 2});
  write_fixture(dir / "small.jpg", {.width = 33, .height = 17, .seed = 3});
  const std::vector<std::string> names = {"panorama.jpg", "tower.jpg", "small.jpg"};
  tool_run run = run_tool(names, {.cwd = dir.path(), .address_space_mib = 48});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(8000, 8, "panorama.jpg") + image_line(8, 6000, "tower.jpg") +
                                 image_line(33, 17, "small.jpg"),
                             8000, 6000,
                             centered_line("panorama.jpg") + centered_line("tower.jpg") + centered_line("small.jpg")));
  EXPECT_EQ(read_bytes(dir / "small-center.jpg"), reference_center(dir / "small.jpg", 33, 17, 8000, 6000, dir / "r.ppm"));
}

TEST(centering, mixed_run_prints_every_line_in_order_and_changes_no_input) {
  scratch_dir dir;
  write_fixture(dir / "wide.jpg", {.width = 90, .height = 40});
  write_fixture(dir / "tall.jpg", {.width = 30, .height = 70});
  write_fixture(dir / "grey.jpg", {.width = 200, .height = 200, .components = 1});
  const std::vector<std::string> inputs = {"wide.jpg", "tall.jpg", "grey.jpg"};
  std::vector<std::vector<unsigned char>> before;
  for (const std::string& name : inputs) before.push_back(read_bytes(dir / name));

  tool_run run = run_tool({"wide.jpg", "missing.jpg", "grey.jpg", "tall.jpg", "wide.jpg"}, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(90, 40, "wide.jpg") + error_line("grey.jpg") +
                                 image_line(30, 70, "tall.jpg") + image_line(90, 40, "wide.jpg"),
                             90, 70,
                             centered_line("wide.jpg") + error_line("grey.jpg") +
                                 centered_line("tall.jpg") + centered_line("wide.jpg")));
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(read_bytes(dir / inputs[i]), before[i]) << inputs[i];
  EXPECT_FALSE(file_exists(dir / "grey-center.jpg"));
  EXPECT_FALSE(file_exists(dir / "missing-center.jpg"));
}

TEST(centering, a_second_run_replaces_the_earlier_outputs) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  write_fixture(dir / "b.jpg", {.width = 20, .height = 30});
  ASSERT_EQ(run_tool({dir / "a.jpg", dir / "b.jpg"}).status, 0);
  std::vector<unsigned char> first = read_bytes(dir / "a-center.jpg");
  write_bytes(dir / "a-center.jpg", read_bytes(dir / "b-center.jpg"));  // an earlier output all the same
  ASSERT_EQ(run_tool({dir / "a.jpg", dir / "b.jpg"}).status, 0);
  EXPECT_EQ(read_bytes(dir / "a-center.jpg"), first);
}

// The tool may write files of 12 KiB at most, as on a disk about to fill up: the
// full picture's output (about 20 KB) cannot be written, the small one's can.
TEST(centering, an_output_that_cannot_be_written_fails_alone) {
  scratch_dir dir;
  for (const char* name : {"folder.jpg", "full.jpg"}) write_fixture(dir / name, {.width = 700, .height = 500});
  write_fixture(dir / "good.jpg", {.width = 16, .height = 16});
  mkdir((dir / "folder-center.jpg").c_str(), 0700);
  tool_run run = run_tool({"folder.jpg", "full.jpg", "good.jpg"}, {.cwd = dir.path(), .file_size_kib = 12});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(700, 500, "folder.jpg") + image_line(700, 500, "full.jpg") +
                                 image_line(16, 16, "good.jpg"),
                             700, 500,
                             error_line("folder.jpg") + error_line("full.jpg") + centered_line("good.jpg")));
  EXPECT_EQ(read_bytes(dir / "good-center.jpg"),
            reference_center(dir / "good.jpg", 16, 16, 700, 500, dir / "reference.jpg"));
  EXPECT_FALSE(file_exists(dir / "full-center.jpg"));
  struct stat st;
  ASSERT_EQ(stat((dir / "folder-center.jpg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// An output name that leads to another input of the same run is refused before
// anything is created, whatever kind of name it is.
struct protected_case {
  const char* name;
  int (*make_output_name_lead_to_b)(const char* b, const char* output);
};

void PrintTo(const protected_case& c, std::ostream* os) { *os << c.name; }

const protected_case protected_cases[] = {
    {"symbolic_link", [](const char* b, const char* out) { return symlink(b, out); }},
    {"hard_link", [](const char* b, const char* out) { return link(b, out); }},
};

class output_link : public ::testing::TestWithParam<protected_case> {};

TEST_P(output_link, leading_to_an_input_is_refused) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 30, .height = 30});
  write_fixture(dir / "b.jpg", {.width = 40, .height = 20});
  ASSERT_EQ(GetParam().make_output_name_lead_to_b((dir / "b.jpg").c_str(), (dir / "a-center.jpg").c_str()), 0);
  std::vector<unsigned char> b_before = read_bytes(dir / "b.jpg");
  tool_run run = run_tool({"a.jpg", "b.jpg"}, {.cwd = dir.path()});
  EXPECT_EQ(run.out, console(image_line(30, 30, "a.jpg") + image_line(40, 20, "b.jpg"), 40, 30,
                             error_line("a.jpg") + centered_line("b.jpg")));
  EXPECT_EQ(read_bytes(dir / "b.jpg"), b_before);
}

INSTANTIATE_TEST_SUITE_P(, output_link, ::testing::ValuesIn(protected_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(protected_input, a_picture_and_its_earlier_output_given_together) {
  scratch_dir dir;
  write_fixture(dir / "beach.jpg", {.width = 30, .height = 30});
  write_fixture(dir / "beach-center.jpg", {.width = 40, .height = 40});
  std::vector<unsigned char> before = read_bytes(dir / "beach-center.jpg");
  tool_run run = run_tool({"beach.jpg", "beach-center.jpg"}, {.cwd = dir.path()});
  EXPECT_EQ(run.out, console(image_line(30, 30, "beach.jpg") + image_line(40, 40, "beach-center.jpg"), 40, 40,
                             error_line("beach.jpg") + centered_line("beach-center.jpg")));
  EXPECT_EQ(read_bytes(dir / "beach-center.jpg"), before);
  EXPECT_TRUE(file_exists(dir / "beach-center-center.jpg"));
}

// An output the rules refuse is refused before the decoder starts, which for a
// progressive picture reads every scan before its first row: of such a picture the
// run reads the header alone, in both passes. Where the output may be written, the
// same picture is read whole, which shows the count sees the scans.
struct refused_output_case {
  const char* name;
  const char* input;                          // the progressive picture, of some 1.5 MB
  void (*prepare)(const scratch_dir& dir);    // what the run meets besides it
  std::vector<std::string> before;            // arguments centred before it
  bool refused;
};

void PrintTo(const refused_output_case& c, std::ostream* os) { *os << c.name; }

const refused_output_case refused_output_cases[] = {
    {"nothing_at_the_name", "a.jpg", [](const scratch_dir&) {}, {}, false},
    {"a_file_of_somebody_s_own", "a.jpg",
     [](const scratch_dir& dir) { write_bytes(dir / "a-center.jpg", {1, 2, 3}); }, {}, true},
    {"a_folder", "a.jpg", [](const scratch_dir& dir) { mkdir((dir / "a-center.jpg").c_str(), 0700); }, {}, true},
    {"written_for_another_input", "a.jpg",
     [](const scratch_dir& dir) { write_fixture(dir / "a.jpeg", {.width = 8, .height = 8}); }, {"a.jpeg"}, true},
    {"a_path_with_no_output_name", "photo", [](const scratch_dir&) {}, {}, true},
};

class refused_output : public ::testing::TestWithParam<refused_output_case> {};

TEST_P(refused_output, reads_no_scan_of_a_progressive_input) {
  const refused_output_case& c = GetParam();
  scratch_dir dir;
  write_fixture(dir / c.input, {.width = 2400, .height = 1800, .quality = 95, .progressive = true});
  const std::uint64_t size = read_bytes(dir / c.input).size();
  ASSERT_GT(size, 1000000u);
  c.prepare(dir);
  std::vector<std::string> args = c.before;
  args.push_back(c.input);
  std::string survey, centering;
  for (const std::string& a : c.before) {
    survey += image_line(8, 8, a);
    centering += centered_line(a);
  }
  survey += image_line(2400, 1800, c.input);
  centering += c.refused ? error_line(c.input) : centered_line(c.input);
  tool_run run = run_tool(args, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(survey, 2400, 1800, centering));
  if (c.refused)
    EXPECT_LT(run.progress.read, size / 4);
  else
    EXPECT_GT(run.progress.read, size);
}

INSTANTIATE_TEST_SUITE_P(, refused_output, ::testing::ValuesIn(refused_output_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// At a real terminal: each prompt is on the screen before the tool waits.
std::string press_enter(int, int, void*) { return "\n"; }

TEST(terminal, prompts_show_before_the_tool_waits_for_enter) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  tool_run run = run_tool_on_terminal({"a.jpg"}, dir.path(), press_enter, nullptr);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(30, 20, "a.jpg"), 30, 20, centered_line("a.jpg")));
}

TEST(terminal, a_second_character_typed_at_the_first_prompt_answers_the_closing_one) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  tool_run run = run_tool_on_terminal(
      {"a.jpg"}, dir.path(), [](int prompt, int, void*) { return std::string(prompt == 1 ? "xy" : ""); }, nullptr);
  EXPECT_EQ(run.status, 0);  // -1 would mean it sat waiting at the closing prompt
  EXPECT_TRUE(file_exists(dir / "a-center.jpg"));
}

// A file's name cannot forge the console's lines: on a terminal each control
// character in it shows as '?', so a carriage return and cursor moves cannot hide a
// real error line under a made-up one, nor a title sequence retitle the window.
// Written to a pipe the names stay byte for byte. A lone byte of 0x80 to 0x9F is a C1
// control on a terminal of 8-bit characters (0x9B its CSI); the same bytes inside a
// UTF-8 letter (ě is C4 9B) are no control and stay.
TEST(terminal, names_with_control_characters_show_them_as_question_marks) {
  scratch_dir dir;
  const std::string forged = "c\r\x1b[1A\x1b[2K Image: 300x200 ... b.jpg";
  const std::string titled = "\x1b]2;owned\a.jpg";
  const std::string eight_bit = "csi\xc2\x9b" "2J.jpg";
  const std::string raw_csi = "raw\x9b" "2J\x85.jpg";
  const std::string letters = "\xc4\x9b\xc4\x80\xe9.jpg";  // ě, Ā and a Latin-1 é
  const std::vector<std::pair<std::string, std::string>> names = {{forged, "c??[1A?[2K Image: 300x200 ... b.jpg"},
                                                                  {titled, "?]2;owned?.jpg"},
                                                                  {eight_bit, "csi?2J.jpg"},
                                                                  {raw_csi, "raw?2J?.jpg"},
                                                                  {letters, letters}};
  std::vector<std::string> args;
  std::string survey, centering;
  for (const auto& [name, shown] : names) {
    write_fixture(dir / name, {.width = 30, .height = 20});
    args.push_back(name);
    survey += image_line(30, 20, shown);
    centering += centered_line(shown);
  }
  write_bytes(dir / "grey.jpg", encode_fixture({.width = 8, .height = 8, .components = 1}));
  args.push_back("grey.jpg");
  tool_run run = run_tool_on_terminal(args, dir.path(), press_enter, nullptr);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(survey + error_line("grey.jpg"), 30, 20, centering + error_line("grey.jpg")));
  tool_run piped = run_tool(args, {.cwd = dir.path()});
  EXPECT_NE(piped.out.find(image_line(30, 20, forged)), std::string::npos);
  EXPECT_NE(piped.out.find(centered_line(titled)), std::string::npos);
  EXPECT_NE(piped.out.find(centered_line(raw_csi)), std::string::npos);
}

// A picture that grows while the tool waits at the first prompt no longer fits the
// canvas: it fails before its output is created, and the others are centred.
TEST(terminal, a_picture_grown_at_the_prompt_fails_alone) {
  scratch_dir dir;
  write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
  write_fixture(dir / "b.jpg", {.width = 50, .height = 40});
  tool_run run = run_tool_on_terminal(
      {"a.jpg", "b.jpg"}, dir.path(),
      [](int prompt, int, void* where) {
        if (prompt == 1)
          write_fixture(*static_cast<scratch_dir*>(where) / "a.jpg", {.width = 60, .height = 20});
        return std::string("\n");
      },
      &dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(30, 20, "a.jpg") + image_line(50, 40, "b.jpg"), 50, 40,
                             error_line("a.jpg") + centered_line("b.jpg")));
  EXPECT_FALSE(file_exists(dir / "a-center.jpg"));
}

// Memory runs out for the large picture alone (its coefficients do not fit); what it
// had is given back, and the small one after it is centred.
TEST(centering, memory_exhausted_for_one_file_fails_that_file_alone) {
  if (tool_is_sanitized) GTEST_SKIP() << "address space limits do not apply here";
  scratch_dir dir;
  // A progressive picture is held whole as coefficients, 108 MB here; the small
  // picture streams onto the canvas a few rows at a time.
  write_fixture(dir / "big.jpg", {.width = 6000, .height = 6000, .quality = 50, .progressive = true});
  write_fixture(dir / "small.jpg", {.width = 100, .height = 100});
  tool_run run = run_tool({"big.jpg", "small.jpg"}, {.cwd = dir.path(), .address_space_mib = 80});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(6000, 6000, "big.jpg") + image_line(100, 100, "small.jpg"), 6000, 6000,
                             error_line("big.jpg") + centered_line("small.jpg")));
}

}  // namespace
