// The centering pass on every core against the same pass on one (`taskset -c 0`):
// the console text and every file left must be the same, byte for byte, however the
// files' work overlaps.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "tool_runner.h"

namespace {

// A batch full of names that clash or chain, between files that may overlap freely.
// The first file of each tangle is large and comes right before the other, so that
// a scheduler which let them overlap would be caught.
void make_tangled_batch(const std::string& dir) {
  write_fixture(dir + "/a.jpg", {.width = 1200, .height = 800, .seed = 1});
  write_fixture(dir + "/a.jpeg", {.width = 200, .height = 300, .seed = 2});  // same output as a.jpg
  write_fixture(dir + "/x.jpg", {.width = 1100, .height = 700, .seed = 3});  // writes x-center.jpg, an input
  write_fixture(dir + "/b.jpg", {.width = 64, .height = 64, .seed = 4});     // given twice
  write_fixture(dir + "/grey.jpg", {.width = 50, .height = 50, .components = 1});
  write_fixture(dir + "/p.jpg", {.width = 90, .height = 60, .seed = 5});
  write_fixture(dir + "/p-center.jpg", {.width = 60, .height = 90, .seed = 6});  // a photo of the user's
  write_fixture(dir + "/grows.jpg", {.width = 100, .height = 100, .seed = 7});    // outgrows the canvas
  for (unsigned i = 0; i < 10; ++i)
    write_fixture(dir + "/f" + std::to_string(i) + ".jpg",
                  {.width = 40 + 25 * i, .height = 300 - 20 * i, .quality = 90, .seed = 10 + i});
}

const std::vector<std::string> tangled_args = {
    "f0.jpg", "a.jpg", "a.jpeg", "f1.jpg", "x.jpg", "x-center.jpg", "f2.jpg", "b.jpg", "./b.jpg", "f3.jpg",
    "grey.jpg", "f4.jpg", "missing.jpg", "p.jpg", "f5.jpg", "p-center.jpg", "grows.jpg", "f6.jpg", "f7.jpg",
    "a.jpg", "f8.jpg", "f9.jpg", "x-center.jpg"};

std::string grow_at_first_prompt(int prompt, int, void* dir) {
  if (prompt == 1)
    write_fixture(*static_cast<std::string*>(dir) + "/grows.jpg", {.width = 1300, .height = 100, .seed = 7});
  return "\n";
}

TEST(parallel, a_tangled_batch_gives_what_one_core_gives) {
  scratch_dir single, all;
  make_tangled_batch(single.path());
  make_tangled_batch(all.path());
  std::string single_path = single.path(), all_path = all.path();
  tool_run on_one = run_tool_on_pipes(tangled_args, {.cwd = single_path, .prefix = one_core}, grow_at_first_prompt,
                                      &single_path);
  tool_run on_all = run_tool_on_pipes(tangled_args, {.cwd = all_path}, grow_at_first_prompt, &all_path);
  ASSERT_EQ(on_one.status, 0);
  EXPECT_EQ(on_all.status, 0);
  EXPECT_EQ(on_all.out, on_one.out);
  EXPECT_EQ(folder_contents(all_path), folder_contents(single_path));
  // What one core does with the tangles, so the comparison is of something.
  for (const char* line : {" Picture centered: a.jpg\n", "Error occured while processing: a.jpeg\n",
                           " Picture centered: x-center.jpg\n", " Picture centered: ./b.jpg\n",
                           "Error occured while processing: p.jpg\n", "Error occured while processing: grows.jpg\n"})
    EXPECT_NE(on_one.out.find(line), std::string::npos) << line;
  EXPECT_TRUE(file_exists(single / "x-center-center.jpg"));
}

// Under an address space limit one picture is too large to centre and every small
// one fits on its own: on all cores, the small ones wait for memory rather than fail.
TEST(parallel, under_a_memory_limit_only_the_file_too_large_fails) {
  if (tool_is_sanitized) GTEST_SKIP() << "address space limits do not apply here";
  scratch_dir single, all;
  for (const scratch_dir* dir : {&single, &all}) {
    // Held whole as coefficients, 108 MB; the small ones stream.
    write_fixture(*dir / "big.jpg", {.width = 6000, .height = 6000, .quality = 50, .progressive = true});
    for (unsigned i = 0; i < 4; ++i)
      write_fixture(*dir / ("small" + std::to_string(i) + ".jpg"), {.width = 100, .height = 100, .seed = i});
  }
  const std::vector<std::string> args = {"small0.jpg", "big.jpg", "small1.jpg", "small2.jpg", "small3.jpg"};
  tool_run on_one = run_tool(args, {.cwd = single.path(), .address_space_mib = 80, .prefix = one_core});
  tool_run on_all = run_tool(args, {.cwd = all.path(), .address_space_mib = 80});
  std::string survey, centering;
  for (const std::string& a : args) {
    survey += a == "big.jpg" ? image_line(6000, 6000, a) : image_line(100, 100, a);
    centering += a == "big.jpg" ? error_line(a) : centered_line(a);
  }
  EXPECT_EQ(on_one.out, console(survey, 6000, 6000, centering));
  EXPECT_EQ(on_all.out, on_one.out);
  EXPECT_EQ(folder_contents(all.path()), folder_contents(single.path()));
}

}  // namespace
