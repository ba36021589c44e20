// The names users really give: any character, paths of any length, and on Windows
// the forms only it has (\\?\ paths, a drive's current folder, wildcards cmd leaves
// to the program), and a stop while pictures are written.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "reference.h"
#include "tool_runner.h"

namespace {

// A name reaches the files exactly as given, never as the look-alike a code page
// would make of it: the look-alike's own files stay as they were.
struct name_case {
  const char* label;
  std::string name;        // the user's picture, 40x30
  std::string look_alike;  // another picture under the name a best-fit conversion gives, or ""
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.label; }

const name_case name_cases[] = {
    {"polish", "Zdj\u0119cie.jpg", "Zdjecie.jpg"},
    {"cyrillic", "\u041f\u0440\u0438\u0432\u0435\u0442.jpg", ""},
    {"japanese", "\u5199\u771f.jpg", ""},
    {"emoji", "\U0001F600.jpg", ""},
    // A fullwidth solidus looks like a folder separator: x/y.jpg.
    {"fullwidth_solidus", "x\uFF0Fy.jpg", "x/y.jpg"},
};

class user_names : public ::testing::TestWithParam<name_case> {};

std::string output_of(const std::string& name) { return name.substr(0, name.rfind('.')) + "-center.jpg"; }

TEST_P(user_names, reach_the_files_as_given) {
  const name_case& c = GetParam();
  scratch_dir dir;
  mkdir((dir / "x").c_str(), 0700);
  write_fixture(dir / c.name, {.width = 40, .height = 30});
  std::map<std::string, std::vector<unsigned char>> kept;
  if (!c.look_alike.empty()) {
    write_fixture(dir / c.look_alike, {.width = 20, .height = 50, .seed = 2});
    write_fixture(dir / output_of(c.look_alike), {.width = 8, .height = 8, .seed = 3});  // the user's own
    for (const std::string& f : {c.look_alike, output_of(c.look_alike)}) kept[f] = read_bytes(dir / f);
  }
  tool_run run = run_tool({c.name}, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(40, 30, c.name), 40, 30, centered_line(c.name)));
  EXPECT_EQ(read_bytes(dir / output_of(c.name)), reference_center(dir / c.name, 40, 30, 40, 30, dir / "r.ppm"));
  for (const auto& [f, bytes] : kept) EXPECT_EQ(read_bytes(dir / f), bytes) << f;
}

INSTANTIATE_TEST_SUITE_P(, user_names, ::testing::ValuesIn(name_cases),
                         [](const auto& p) { return std::string(p.param.label); });

// The path of the scratch folder as the tool spells it: on Windows the \\?\ form of
// wine's drive Z:, which is the root.
std::string long_form(const std::string& path) {
  std::string windows = "\\\\?\\Z:" + path;
  for (std::size_t i = 6; i < windows.size(); ++i)
    if (windows[i] == '/') windows[i] = '\\';
  return windows;
}

// Three folders of 100 characters each, one in another: their relative path is
// past 260 characters.
std::string make_long_folder(const scratch_dir& dir) {
  std::string folder;
  for (int level = 0; level < 3; ++level) {
    folder += (level ? "/" : "") + std::string(100, 'd');
    if (mkdir((dir / folder).c_str(), 0700) != 0) ADD_FAILURE() << "cannot make " << folder;
  }
  return folder;
}

// A path of more than 260 characters, relative, and on Windows also absolute in the
// long form that begins with two backslashes and a '?', where only '\' separates.
TEST(long_paths, are_taken_at_any_length) {
  scratch_dir dir;
  const std::string folder = make_long_folder(dir);
  write_fixture(dir / (folder + "/a.jpg"), {.width = 40, .height = 30});
  write_fixture(dir / (folder + "/b.jpg"), {.width = 30, .height = 40, .seed = 2});
  write_fixture(dir / (folder + "/c.jpg"), {.width = 30, .height = 40, .seed = 2});
  std::vector<std::string> args = {folder + "/a.jpg"};
  if (tool_is_windows()) args.push_back(long_form(dir / (folder + "/b.jpg")));
  // The device form \\.\ too, which the system reads as the long form, normalised.
  if (tool_is_windows()) args.push_back("\\\\.\\" + long_form(dir / (folder + "/c.jpg")).substr(4));
  tool_run run = run_tool(args, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 0);
  std::string survey = image_line(40, 30, args[0]), centering = centered_line(args[0]);
  for (std::size_t i = 1; i < args.size(); ++i) {
    survey += image_line(30, 40, args[i]);
    centering += centered_line(args[i]);
  }
  const unsigned ch = args.size() > 1 ? 40 : 30;
  EXPECT_EQ(run.out, console(survey, 40, ch, centering));
  EXPECT_EQ(read_bytes(dir / (folder + "/a-center.jpg")),
            reference_center(dir / (folder + "/a.jpg"), 40, 30, 40, ch, dir / "r.ppm"));
  if (args.size() > 1) {
    for (const char* name : {"b", "c"})
      EXPECT_EQ(read_bytes(dir / (folder + "/" + name + "-center.jpg")),
                reference_center(dir / (folder + "/b.jpg"), 30, 40, 40, 40, dir / "r.ppm"));
  }
  std::vector<std::string> left = {"a-center.jpg", "a.jpg", "b.jpg", "c.jpg"};
  if (args.size() > 1) left = {"a-center.jpg", "a.jpg", "b-center.jpg", "b.jpg", "c-center.jpg", "c.jpg"};
  EXPECT_EQ(folder_entries(dir / folder), left);
}

// "M:big.jpg" names big.jpg in the current folder of drive M, and so is its output
// and the temporary file written first: not M's root, which an ordinary user may not
// write.
TEST(drive_relative_names, write_in_the_drive_s_current_folder) {
  if (!tool_is_windows()) GTEST_SKIP() << "drive letters are a Windows thing";
  const char* prefix = std::getenv("WINEPREFIX");
  if (!prefix) GTEST_SKIP() << "no wine prefix to map a drive in";
  scratch_dir dir;
  const std::string drive = std::string(prefix) + "/dosdevices/m:";
  ASSERT_EQ(symlink(dir.path().c_str(), drive.c_str()), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  write_fixture(dir / "sub/big.jpg", {.width = 3000, .height = 2000, .quality = 95});
  bool in_root = false, in_folder = false;
  tool_run run = run_tool({"M:big.jpg"}, {.cwd = dir / "sub", .while_running = [&](int) {
                                            in_root = in_root || has_temporary_file(dir.path());
                                            in_folder = in_folder || has_temporary_file(dir / "sub");
                                            return true;
                                          }});
  unlink(drive.c_str());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(image_line(3000, 2000, "M:big.jpg"), 3000, 2000, centered_line("M:big.jpg")));
  EXPECT_FALSE(in_root);
  EXPECT_TRUE(in_folder);
  EXPECT_EQ(folder_entries(dir / "sub"), (std::vector<std::string>{"big-center.jpg", "big.jpg"}));
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"sub"});
}

// cmd hands '*' and '?' over as typed: the program expands them, argument by
// argument, each in name order; one that matches nothing stays as typed and names
// no file.
TEST(typed_in_cmd, wildcards_expand_in_argument_order) {
  if (!tool_is_windows()) GTEST_SKIP() << "the shell expands wildcards on Linux";
  scratch_dir dir;
  const unsigned sizes[][2] = {{40, 30}, {30, 40}, {20, 20}};
  const char* names[] = {"a.jpg", "b.jpg", "c.jpg"};
  for (unsigned i = 0; i < 3; ++i)
    write_fixture(dir / names[i], {.width = sizes[i][0], .height = sizes[i][1], .seed = i + 1});
  tool_run run = run_tool({"c.jpg", "*.jpg", "?.jpeg", "b?jpg"}, {.cwd = dir.path(), .through_cmd = true});
  EXPECT_EQ(run.status, 0);
  // The arguments as expanded, each with the picture it names; "?.jpeg" names no
  // file, so it is passed over without a line.
  const std::pair<const char*, unsigned> expanded[] = {{"c.jpg", 2}, {"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 2},
                                                       {"b.jpg", 1}};
  std::string survey, centering;
  for (const auto& [spelled, picture] : expanded) {
    survey += image_line(sizes[picture][0], sizes[picture][1], spelled);
    centering += centered_line(spelled);
  }
  EXPECT_EQ(run.out, console(survey, 40, 40, centering));
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_EQ(read_bytes(dir / output_of(names[i])),
              reference_center(dir / names[i], sizes[i][0], sizes[i][1], 40, 40, dir / "r.ppm"));
}

// Windows keeps two attributes in wine's user.DOSATTRIB, as Samba does: Hidden
// (0x2) and System (0x4); read-only is the file's mode.
unsigned dos_attributes(const std::string& path) {
  char value[32] = {};
  const ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  return n > 0 ? unsigned(std::strtoul(value, nullptr, 16)) : 0;
}

bool set_dos_attributes(const std::string& path, unsigned attributes) {
  const std::string value = "0x" + std::to_string(attributes);
  return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// An earlier output that is hidden or a system file is replaced and stays so, as an
// overwrite in place would leave it; a read-only one is refused and kept, even for
// a program run elevated (here as root, whom the mode does not stop).
TEST(windows_attributes, of_an_earlier_output_are_kept_or_respected) {
  if (!tool_is_windows()) GTEST_SKIP() << "file attributes are a Windows thing";
  const struct {
    const char* name;
    unsigned attributes;
    bool read_only, replaced;
  } cases[] = {{"hidden", 0x2, false, true}, {"system", 0x4, false, true}, {"read-only", 0, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_fixture(dir / "a.jpg", {.width = 30, .height = 20});
    write_fixture(dir / "a-center.jpg", {.width = 8, .height = 8, .quality = 60, .seed = 5});
    const std::vector<unsigned char> earlier = read_bytes(dir / "a-center.jpg");
    if (c.attributes && !set_dos_attributes(dir / "a-center.jpg", c.attributes))
      GTEST_SKIP() << "no user attributes here for wine to keep file attributes in";
    if (c.read_only) {
      ASSERT_EQ(chmod((dir / "a-center.jpg").c_str(), 0444), 0);
    }
    tool_run run = run_tool({"a.jpg"}, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(console_text(run.out),
              console(image_line(30, 20, "a.jpg"), 30, 20, c.replaced ? centered_line("a.jpg") : error_line("a.jpg")));
    EXPECT_EQ(read_bytes(dir / "a-center.jpg"),
              c.replaced ? reference_center(dir / "a.jpg", 30, 20, 30, 20, dir / "r.ppm") : earlier);
    EXPECT_EQ(dos_attributes(dir / "a-center.jpg") & 0x6, c.attributes);
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"a-center.jpg", "a.jpg"}));
  }
}

// The names Windows users type: a wildcard passes over hidden and system files as
// dir does, and over a file only its short name matches (*.jpe finds PHOTO~1.JPE,
// which is photo.jpeg); a name ending in a dot is the file Windows opens, and is
// named for it; and
// "My Photos\"*.jpg typed in cmd, which arrives as My Photos"*.jpg, is the folder.
TEST(typed_in_cmd, names_read_as_windows_reads_them) {
  if (!tool_is_windows()) GTEST_SKIP() << "these are Windows names";
  scratch_dir dir;
  ASSERT_EQ(mkdir((dir / "My Photos").c_str(), 0700), 0);
  write_fixture(dir / "a.jpg", {.width = 40, .height = 30});
  write_fixture(dir / "hidden.jpg", {.width = 30, .height = 40, .seed = 2});
  write_fixture(dir / "system.jpg", {.width = 30, .height = 40, .seed = 3});
  write_fixture(dir / "My Photos/b.jpg", {.width = 20, .height = 20, .seed = 4});
  write_fixture(dir / "photo.jpeg", {.width = 20, .height = 20, .seed = 5});
  if (!set_dos_attributes(dir / "hidden.jpg", 0x2) || !set_dos_attributes(dir / "system.jpg", 0x4))
    GTEST_SKIP() << "no user attributes here for wine to keep file attributes in";
  tool_run run = run_tool({"*.jpg", "*.jpe", "a.jpg.", "My Photos\"*.jpg"}, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(console_text(run.out),
            console(image_line(40, 30, "a.jpg") + image_line(40, 30, "a.jpg.") + image_line(20, 20, "My Photos\\b.jpg"),
                    40, 30, centered_line("a.jpg") + centered_line("a.jpg.") + centered_line("My Photos\\b.jpg")));
  EXPECT_EQ(folder_entries(dir.path()),
            (std::vector<std::string>{"My Photos", "a-center.jpg", "a.jpg", "hidden.jpg", "photo.jpeg", "system.jpg"}));
  EXPECT_TRUE(file_exists(dir / "My Photos/b-center.jpg"));
}

// Past 260 characters without the system's long-path setting, a wildcard in a long
// folder. (A short name in a current folder that deep is taken at its full length
// too, but wine starts no program in such a folder.)
TEST(long_paths, wildcards_in_long_folders) {
  if (!tool_is_windows()) GTEST_SKIP() << "Linux has no such limit";
  scratch_dir dir;
  const std::string folder = make_long_folder(dir);
  write_fixture(dir / (folder + "/a.jpg"), {.width = 40, .height = 30});
  tool_run wild = run_tool({folder + "/*.jpg"}, {.cwd = dir.path()});
  const std::string found = folder + "/a.jpg";
  EXPECT_EQ(console_text(wild.out), console(image_line(40, 30, found), 40, 30, centered_line(found)));
  EXPECT_TRUE(file_exists(dir / (folder + "/a-center.jpg")));
}

// Ctrl+C (SIGINT, which wine hands to the console handler as Ctrl+C) at several
// points while large pictures are written: no temporary file stays, and every output
// left is whole.
TEST(stopped_while_writing, leaves_no_temporary_file) {
  scratch_dir whole;
  const std::vector<std::string> args = {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"};
  for (unsigned i = 0; i < args.size(); ++i)
    write_fixture(whole / args[i], {.width = 2400 + 100 * i, .height = 1800, .quality = 95, .seed = i});
  std::map<std::string, std::vector<unsigned char>> inputs, complete;
  for (const std::string& a : args) inputs[a] = read_bytes(whole / a);
  const tool_run whole_run = run_tool(args, {.cwd = whole.path()});
  ASSERT_EQ(whole_run.status, 0);
  for (const std::string& a : args) complete[output_of(a)] = read_bytes(whole / output_of(a));
  // Where the pictures are being written: the survey reads and writes next to nothing.
  for (unsigned per_mille : {100, 300, 500, 700, 900}) {
    scratch_dir dir;
    for (const auto& [name, bytes] : inputs) write_bytes(dir / name, bytes);
    tool_run run = run_tool(
        args, {.cwd = dir.path(), .while_running = signal_at(part_of(whole_run.progress, per_mille), SIGINT)});
    EXPECT_FALSE(has_temporary_file(dir.path())) << per_mille << "/1000";
    for (const std::string& name : folder_entries(dir.path())) {
      if (inputs.count(name)) continue;
      ASSERT_EQ(complete.count(name), 1u) << per_mille << "/1000 left " << name;
      EXPECT_EQ(read_bytes(dir / name), complete.at(name)) << per_mille << "/1000: " << name;
    }
  }
}

// A run stopped at any point of its pass lists every picture it put in place, and
// no other: a large picture first and small ones after it, so that on two cores the
// small ones are done while the large one is written, their lines held back for it.
// The points are taken by what the tool has read and written, so a busy machine
// stops the runs at the same points of their work as a quiet one.
TEST(stopped_while_writing, lists_every_picture_put_in_place) {
  scratch_dir whole;
  std::vector<std::string> args = {"large.jpg"};
  write_fixture(whole / "large.jpg", {.width = 3600, .height = 2400, .quality = 95});
  for (unsigned i = 0; i < 6; ++i) {
    args.push_back("s" + std::to_string(i) + ".jpg");
    write_fixture(whole / args.back(), {.width = 400 + 10 * i, .height = 300, .seed = i});
  }
  std::map<std::string, std::vector<unsigned char>> inputs, complete;
  for (const std::string& a : args) inputs[a] = read_bytes(whole / a);
  std::mt19937 random(20261216);
  const int runs = tool_is_windows() ? 8 : 25;
  for (bool on_one_core : {true, false}) {
    const std::vector<std::string> prefix = on_one_core ? one_core : std::vector<std::string>{};
    const tool_run whole_run = run_tool(args, {.cwd = whole.path(), .prefix = prefix});
    ASSERT_EQ(whole_run.status, 0);
    for (const std::string& a : args) complete[output_of(a)] = read_bytes(whole / output_of(a));
    for (int r = 0; r < runs; ++r) {
      scratch_dir dir;
      for (const auto& [name, bytes] : inputs) write_bytes(dir / name, bytes);
      const run_progress point = part_of(whole_run.progress, unsigned(random() % 1000));
      tool_run run = run_tool(args, {.cwd = dir.path(), .prefix = prefix, .while_running = signal_at(point, SIGINT)});
      const std::string label = std::string(on_one_core ? "one core" : "all cores") + ", run " + std::to_string(r);
      EXPECT_FALSE(has_temporary_file(dir.path())) << label;
      std::set<std::string> in_place;
      for (const std::string& a : args) {
        if (!file_exists(dir / output_of(a))) continue;
        in_place.insert(a);
        EXPECT_EQ(read_bytes(dir / output_of(a)), complete.at(output_of(a))) << label << ": " << a;
      }
      EXPECT_EQ(listed_pictures(run.out), in_place) << label << "\n" << run.out;
    }
  }
}

// What `dir /b PATTERN` lists, run by cmd under the launcher in `cwd`.
std::set<std::string> dir_listing(const std::string& cwd, const std::string& pattern) {
  const std::string command = "cd '" + cwd + "' && " + std::getenv("PENDROLO_TEST_LAUNCHER") +
                              " cmd /c dir /b '" + pattern + "' </dev/null 2>/dev/null";
  std::set<std::string> names;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return names;
  char line[512];
  while (std::fgets(line, sizeof line, out)) {
    std::string name = line;
    name.erase(name.find_last_not_of("\r\n") + 1);
    if (!name.empty()) names.insert(name);
  }
  pclose(out);
  return names;
}

// "*.*" takes a name without a dot and "*." only those, as dir has them; a hidden
// file stays out. wine's own dir takes "*." for "*", so that one is Windows' listing.
TEST(typed_in_cmd, star_dot_patterns_as_dir_lists_them) {
  if (!tool_is_windows()) GTEST_SKIP() << "the shell expands wildcards on Linux";
  scratch_dir dir;
  ASSERT_EQ(mkdir((dir / "photos").c_str(), 0700), 0);
  const std::map<std::string, std::pair<unsigned, unsigned>> sizes = {
      {"IMG_0001", {80, 60}}, {"noext", {30, 70}}, {"x.jpg", {20, 20}}, {"hidden", {90, 90}}};
  unsigned seed = 1;
  for (const auto& [name, size] : sizes)
    write_fixture(dir / ("photos/" + name), {.width = size.first, .height = size.second, .seed = seed++});
  if (!set_dos_attributes(dir / "photos/hidden", 0x2))
    GTEST_SKIP() << "no user attributes here for wine to keep file attributes in";
  const struct {
    const char* pattern;
    std::vector<std::string> found;
    bool as_wine_dir;  // wine's dir lists the same
  } cases[] = {{"photos\\*.*", {"IMG_0001", "noext", "x.jpg"}, true},
               {"photos\\*.", {"IMG_0001", "noext"}, false},
               {"photos\\IMG*.*", {"IMG_0001"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    if (c.as_wine_dir) {
      EXPECT_EQ(dir_listing(dir.path(), c.pattern), std::set<std::string>(c.found.begin(), c.found.end()));
    }
    tool_run run = run_tool({c.pattern}, {.cwd = dir.path(), .through_cmd = true});
    EXPECT_EQ(run.status, 0);
    std::string survey, centering;
    unsigned w = 0, h = 0;
    for (const std::string& name : c.found) {
      const auto [fw, fh] = sizes.at(name);
      survey += image_line(fw, fh, "photos\\" + name);
      centering += centered_line("photos\\" + name);
      w = std::max(w, fw);
      h = std::max(h, fh);
    }
    EXPECT_EQ(run.out, console(survey, w, h, centering));
    for (const std::string& name : folder_entries(dir / "photos"))
      if (name.find("-center.jpg") != std::string::npos) unlink((dir / ("photos/" + name)).c_str());
  }
}

// A name ending in dots or spaces names the file Windows opens: a-center.jpg, which
// the first argument writes. On all cores it waits for that, as one core does; the
// first picture is large, so a second file that did not wait would find nothing.
TEST(typed_in_cmd, a_trailing_dot_or_space_waits_for_the_file_it_names) {
  if (!tool_is_windows()) GTEST_SKIP() << "Linux keeps the dots and spaces of a name";
  const unsigned w = 2400, h = 1800;
  for (const std::string second : {"a-center.jpg.", "a-center.jpg ", "a-center.jpg. ."})
    for (const bool on_one_core : {true, false}) {
      SCOPED_TRACE(second + (on_one_core ? "| one core" : "| all cores"));
      scratch_dir dir;
      write_fixture(dir / "a.jpg", {.width = w, .height = h, .quality = 95});
      const std::vector<std::string> prefix = on_one_core ? one_core : std::vector<std::string>{};
      tool_run run = run_tool({"a.jpg", second}, {.cwd = dir.path(), .prefix = prefix});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, console(image_line(w, h, "a.jpg"), w, h, centered_line("a.jpg") + centered_line(second)));
      EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"a-center-center.jpg", "a-center.jpg", "a.jpg"}));
      EXPECT_EQ(read_bytes(dir / "a-center-center.jpg"),
                reference_center(dir / "a-center.jpg", w, h, w, h, dir / "r.ppm"));
    }
}

// A stop ends the run even with standard output to a pipe nobody reads, full to the
// last byte once the first prompt is in: the pass's lines wait in the program's
// buffer for a write that never returns, and neither that write nor the stop's own
// may hold the stop. The pipe is a FIFO the test holds open at both ends.
TEST(stopped_while_writing, ends_with_its_output_to_a_pipe_nobody_reads) {
  const std::vector<std::string> args = {"a.jpg", "b.jpg", "c.jpg"};
  for (const bool on_one_core : {true, false}) {
    SCOPED_TRACE(on_one_core ? "one core" : "all cores");
    scratch_dir dir;
    std::string before_pass;
    for (unsigned i = 0; i < args.size(); ++i) {
      write_fixture(dir / args[i], {.width = 40, .height = 30, .seed = i + 1});
      before_pass += image_line(40, 30, args[i]);
    }
    before_pass += first_prompt(40, 30);
    // The Windows program writes CR LF for each line feed.
    const std::size_t line_feeds = std::count(before_pass.begin(), before_pass.end(), '\n');
    const std::size_t room = before_pass.size() + (tool_is_windows() ? line_feeds : 0);
    ASSERT_EQ(mkfifo((dir / "out").c_str(), 0600), 0);
    const int pipe = open((dir / "out").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    const int capacity = fcntl(pipe, F_GETPIPE_SZ);
    const std::string filler(std::size_t(capacity) - room, 'x');
    ASSERT_EQ(write(pipe, filler.data(), filler.size()), ssize_t(filler.size()));
    std::vector<std::string> prefix = on_one_core ? one_core : std::vector<std::string>{};
    const std::vector<std::string> onto_pipe = {"bash", "-c", "exec \"$@\" 1<>\"$0\"", dir / "out"};
    prefix.insert(prefix.end(), onto_pipe.begin(), onto_pipe.end());
    // Once every output is in place the pass is over, its lines held for the pipe.
    tool_run run = run_tool(args, {.cwd = dir.path(), .prefix = prefix, .while_running = [&](int pid) {
                                     for (const std::string& a : args)
                                       if (!file_exists(dir / output_of(a))) return true;
                                     kill(pid, SIGINT);
                                     return false;
                                   }});
    // wine hands on the low byte of STATUS_CONTROL_C_EXIT, which a stop ends a Windows
    // program with.
    if (tool_is_windows())
      EXPECT_EQ(run.status, 0x3A);
    else
      EXPECT_EQ(run.signal, SIGINT);
    int pending = 0;
    EXPECT_EQ(ioctl(pipe, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, capacity);
    close(pipe);
    EXPECT_FALSE(has_temporary_file(dir.path()));
    for (const std::string& a : args)
      EXPECT_EQ(read_bytes(dir / output_of(a)), reference_center(dir / a, 40, 30, 40, 30, dir / "r.ppm")) << a;
  }
}

}  // namespace
