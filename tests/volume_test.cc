// The volumes photos live on: an SD card or a USB stick formatted exFAT, where names
// that differ only in case are one file. No two inputs ever share an output there
// and no input is ever replaced, whatever its spelling, on one core as on all.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "reference.h"
#include "tool_runner.h"

namespace {

// A small exFAT volume on a loop device, mounted through FUSE as a card reader's
// would be, for the whole suite; unmounted and detached afterwards.
class exfat_volume {
 public:
  exfat_volume() {
    const std::string image = scratch_ / "card.img", mount = scratch_ / "card";
    if (std::system(("truncate -s 64M " + image + " && mkfs.exfat " + image + " >/dev/null 2>&1").c_str()) != 0) {
      why_ = "mkfs.exfat (exfatprogs) is not at hand";
      return;
    }
    FILE* found = popen(("losetup -f --show " + image + " 2>/dev/null").c_str(), "r");
    char name[64] = {};
    if (found) {
      if (!fgets(name, sizeof name, found)) name[0] = '\0';
      pclose(found);
    }
    loop_ = name;
    loop_.erase(loop_.find_last_not_of('\n') + 1);
    if (loop_.empty()) {
      why_ = "no loop device can be had here";
      return;
    }
    if (std::system(("mkdir " + mount + " && mount.exfat-fuse " + loop_ + " " + mount +
                     " >/dev/null 2>&1").c_str()) != 0) {
      why_ = "exFAT cannot be mounted through FUSE here (exfat-fuse, /dev/fuse)";
      return;
    }
    root_ = mount;
  }
  ~exfat_volume() {
    if (!root_.empty()) static_cast<void>(std::system(("umount " + root_ + " 2>/dev/null").c_str()));
    if (!loop_.empty()) static_cast<void>(std::system(("losetup -d " + loop_ + " 2>/dev/null").c_str()));
  }
  exfat_volume(const exfat_volume&) = delete;
  exfat_volume& operator=(const exfat_volume&) = delete;

  // The mounted volume's folder, or empty with the reason in why().
  const std::string& root() const { return root_; }
  const std::string& why() const { return why_; }

 private:
  scratch_dir scratch_;
  std::string loop_, root_, why_;
};

struct fold_case {
  const char* name;
  std::vector<std::string> pictures;  // in the folder before the run: 40x30, 30x40, 20x20
  std::vector<std::string> args;
  std::string centering;                       // 'c' centred, 'e' error line, per argument
  std::map<std::string, std::string> outputs;  // output -> the input whose picture it holds
  std::vector<std::string> kept;               // pictures that stay byte for byte
  std::string folder;  // where the names above are, under the run's own folder ("" for it)
};

void PrintTo(const fold_case& c, std::ostream* os) { *os << c.name; }

const fold_case fold_cases[] = {
    {"two_files_one_output_in_two_spellings", {"a.jpg", "A.jpeg"}, {"a.jpg", "A.jpeg"}, "ce",
     {{"a-center.jpg", "a.jpg"}}, {"A.jpeg"}},
    {"photo_and_PHOTO", {"Photo.jpg", "photo.JPEG"}, {"Photo.jpg", "photo.JPEG"}, "ce",
     {{"Photo-center.jpg", "Photo.jpg"}}, {"photo.JPEG"}},
    // The user's own photo under another spelling of a's output name.
    {"an_input_under_an_output_spelling", {"a.jpg", "A-Center.jpg"}, {"a.jpg", "A-Center.jpg"}, "ec",
     {{"A-Center-center.jpg", "A-Center.jpg"}}, {"A-Center.jpg"}},
    {"one_file_in_two_spellings_is_centred_twice", {"a.jpg"}, {"a.jpg", "A.JPG"}, "cc", {{"a-center.jpg", "a.jpg"}},
     {}},
    // a writes a-center.jpg, which the next argument names in another spelling; the
    // third would replace that one's output.
    {"an_output_that_becomes_an_input", {"a.jpg", "A-CENTER.jpeg"}, {"a.jpg", "A-Center.jpg", "a-center.jpeg"},
     "cce", {{"a-center.jpg", "a.jpg"}, {"A-Center-center.jpg", "A-Center.jpg"}}, {"A-CENTER.jpeg"}},
    // A photo of the user's own that the run was never given.
    {"a_photo_under_an_output_spelling_not_given", {"b.jpg", "B-Center.jpg"}, {"b.jpg"}, "e", {}, {"B-Center.jpg"}},
    // The volume folds by upper case: final sigma and sigma are both capital sigma.
    {"final_sigma_and_sigma", {"\u03c2.jpg", "\u03c3.jpeg"}, {"\u03c2.jpg", "\u03c3.jpeg"}, "ce",
     {{"\u03c2-center.jpg", "\u03c2.jpg"}}, {"\u03c3.jpeg"}},
    {"final_sigma_in_two_cases", {"\u039d\u03ac\u03be\u03bf\u03c2.jpg", "\u039d\u0386\u039e\u039f\u03a3.jpeg"},
     {"\u039d\u03ac\u03be\u03bf\u03c2.jpg", "\u039d\u0386\u039e\u039f\u03a3.jpeg"}, "ce",
     {{"\u039d\u03ac\u03be\u03bf\u03c2-center.jpg", "\u039d\u03ac\u03be\u03bf\u03c2.jpg"}},
     {"\u039d\u0386\u039e\u039f\u03a3.jpeg"}},
    // No name in e/ has a letter, so none shows that case folds there: the volume
    // says so. e/1's output is the second argument, centred once it is written.
    {"a_folder_whose_names_have_no_letter", {"1"}, {"1", "1-CENTER.JPG"}, "cc",
     {{"1-center.jpg", "1"}, {"1-CENTER-center.jpg", "1-CENTER.JPG"}}, {}, "e"},
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

class case_folding_volume : public ::testing::TestWithParam<fold_case> {
 protected:
  static void SetUpTestSuite() { volume_ = new exfat_volume; }
  static void TearDownTestSuite() {
    delete volume_;
    volume_ = nullptr;
  }
  static exfat_volume* volume_;
};

exfat_volume* case_folding_volume::volume_ = nullptr;

TEST_P(case_folding_volume, never_gives_two_inputs_one_output_nor_replaces_an_input) {
  if (volume_->root().empty()) GTEST_SKIP() << volume_->why();
  const fold_case& c = GetParam();
  const unsigned sizes[][2] = {{40, 30}, {30, 40}, {20, 20}};
  for (const bool on_one_core : {true, false}) {
    SCOPED_TRACE(on_one_core ? "one core" : "all cores");
    const std::string run_dir = volume_->root() + "/" + c.name + (on_one_core ? "-1" : "-all");
    const std::string in = c.folder.empty() ? "" : c.folder + "/";
    const std::string dir = c.folder.empty() ? run_dir : run_dir + "/" + c.folder;
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    std::map<std::string, std::vector<unsigned char>> before;
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
      write_fixture(dir + "/" + c.pictures[i], {.width = sizes[i][0], .height = sizes[i][1], .seed = unsigned(i + 1)});
      before[c.pictures[i]] = read_bytes(dir + "/" + c.pictures[i]);
    }
    std::string survey, centering;
    std::vector<std::string> args;
    unsigned canvas_w = 0, canvas_h = 0;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      args.push_back(in + c.args[i]);
      for (std::size_t p = 0; p < c.pictures.size(); ++p)
        if (lower(c.pictures[p]) == lower(c.args[i])) {
          survey += image_line(sizes[p][0], sizes[p][1], args[i]);
          canvas_w = std::max(canvas_w, sizes[p][0]);
          canvas_h = std::max(canvas_h, sizes[p][1]);
        }
      centering += c.centering[i] == 'c' ? centered_line(args[i]) : error_line(args[i]);
    }
    tool_run run = run_tool(args, {.cwd = run_dir, .prefix = on_one_core ? one_core : std::vector<std::string>{}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, console(survey, canvas_w, canvas_h, centering));
    for (const std::string& name : c.kept) EXPECT_EQ(read_bytes(dir + "/" + name), before[name]) << name;
    for (const auto& [output, input] : c.outputs) {
      // An input written during the pass is of the canvas size already.
      const std::string scratch = volume_->root() + "/r.ppm";
      unsigned w = canvas_w, h = canvas_h;
      for (std::size_t p = 0; p < c.pictures.size(); ++p)
        if (lower(c.pictures[p]) == lower(input)) w = sizes[p][0], h = sizes[p][1];
      EXPECT_EQ(read_bytes(dir + "/" + output), reference_center(dir + "/" + input, w, h, canvas_w, canvas_h, scratch))
          << output;
      unlink(scratch.c_str());
    }
    EXPECT_EQ(folder_entries(dir).size(), c.pictures.size() + c.outputs.size());
    EXPECT_FALSE(has_temporary_file(dir));
  }
}

INSTANTIATE_TEST_SUITE_P(, case_folding_volume, ::testing::ValuesIn(fold_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// The suite's own scratch folder keeps case apart (ext4 or tmpfs), which its file
// system tells: a.jpg's and A.jpeg's outputs are two files, and e/1-CENTER.JPG is
// not e/1's output, on one core as on all.
TEST(case_keeping_volume, names_that_differ_in_case_are_two_files) {
  for (const bool on_one_core : {true, false}) {
    SCOPED_TRACE(on_one_core ? "one core" : "all cores");
    scratch_dir dir;
    ASSERT_EQ(std::system(("mkdir " + dir / "e").c_str()), 0);
    write_fixture(dir / "e/1", {.width = 40, .height = 30, .seed = 1});
    write_fixture(dir / "a.jpg", {.width = 30, .height = 40, .seed = 2});
    write_fixture(dir / "A.jpeg", {.width = 20, .height = 20, .seed = 3});
    tool_run run = run_tool({"e/1", "e/1-CENTER.JPG", "a.jpg", "A.jpeg"},
                            {.cwd = dir.path(), .prefix = on_one_core ? one_core : std::vector<std::string>{}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, console(image_line(40, 30, "e/1") + image_line(30, 40, "a.jpg") + image_line(20, 20, "A.jpeg"),
                               40, 40, centered_line("e/1") + centered_line("a.jpg") + centered_line("A.jpeg")));
    EXPECT_EQ(folder_entries(dir / "e"), (std::vector<std::string>{"1", "1-center.jpg"}));
    EXPECT_EQ(read_bytes(dir / "a-center.jpg"), reference_center(dir / "a.jpg", 30, 40, 40, 40, dir / "r.ppm"));
    EXPECT_EQ(read_bytes(dir / "A-center.jpg"), reference_center(dir / "A.jpeg", 20, 20, 40, 40, dir / "r.ppm"));
  }
}

}  // namespace
