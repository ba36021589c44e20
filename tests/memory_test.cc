// The tool in tight memory, on one core and on all: each file is judged by what the
// process can really get when it asks, so no run is ended by the kernel, and one
// core and all give the same console text and the same outputs. The batches are the
// ones that showed otherwise: many files in flight together leave free heap blocks
// that a large coefficient buffer, in a mapping of its own, cannot use; and two runs
// in one memory group must each count what the other holds as used, and must not
// both take a file that needs more than half the group at once.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "memory_group.h"
#include "tool_runner.h"

namespace {

// `count` copies of one picture (the same bytes under each name: what matters is what
// each file holds), then one other picture.
struct tight_batch {
  jpeg_fixture each;
  unsigned count;
  jpeg_fixture last;
};

// Writes the batch into `dir`: its arguments, and the console text of a run that
// centres every file.
std::vector<std::string> write_batch(const std::string& dir, const tight_batch& b, std::string* all_centred) {
  std::vector<std::string> args;
  std::string survey, centering;
  const std::vector<unsigned char> each = encode_fixture(b.each);
  for (unsigned i = 0; i <= b.count; ++i) {
    args.push_back("photo" + std::to_string(10 + i) + ".jpg");
    const jpeg_fixture& f = i < b.count ? b.each : b.last;
    if (i < b.count)
      write_bytes(dir + "/" + args.back(), each);
    else
      write_fixture(dir + "/" + args.back(), f);
    survey += image_line(f.width, f.height, args.back());
    centering += centered_line(args.back());
  }
  *all_centred = console(survey, std::max(b.each.width, b.last.width), std::max(b.each.height, b.last.height),
                         centering);
  return args;
}

// The outputs in `dir`, taken away for the next run.
std::map<std::string, std::vector<unsigned char>> take_outputs(const std::string& dir) {
  std::map<std::string, std::vector<unsigned char>> outputs;
  for (auto& [name, bytes] : folder_contents(dir)) {
    if (name.find("-center.jpg") == std::string::npos) continue;
    unlink((dir + "/" + name).c_str());
    outputs[name] = std::move(bytes);
  }
  return outputs;
}

std::vector<std::string> with_one_core(std::vector<std::string> prefix) {
  prefix.insert(prefix.end(), one_core.begin(), one_core.end());
  return prefix;
}

struct tight_case {
  const char* name;
  tight_batch batch;
  unsigned long group_mib;              // the run's memory group, or
  unsigned long address_space_mib = 0;  // its address space limit
};
void PrintTo(const tight_case& c, std::ostream* os) { *os << c.name; }

// Wide strips leave the heap holding eight files' rows of 19000 pixels, which the
// last file's coefficients cannot use: counted as obtainable, they had all cores
// ended by the kernel; and in an address space that leaves one core some 6 MiB
// beside the last file, the heap's 15 MiB had all cores refuse it. The large
// baseline pictures leave less; the group leaves one core a MiB or two beside the
// progressive file.
const tight_case tight_cases[] = {
    {"wide_strips_then_a_progressive_picture_in_a_group",
     {{.width = 19000, .height = 160}, 24, {.width = 19000, .height = 2100, .progressive = true}}, 128},
    {"wide_strips_then_a_progressive_picture_in_a_small_address_space",
     {{.width = 19000, .height = 160}, 24, {.width = 19000, .height = 2100, .progressive = true}}, 0, 146},
    {"large_pictures_then_a_progressive_one_in_a_group",
     {{.width = 4000, .height = 3000}, 8, {.width = 2400, .height = 2000, .progressive = true, .luma_h = 1, .luma_v = 1}},
     34},
};

class tight_memory : public ::testing::TestWithParam<tight_case> {};

// One core centres every file of these batches; all cores do the same, and neither
// is ended by the kernel.
TEST_P(tight_memory, one_core_and_all_centre_the_same_files) {
  const tight_case& c = GetParam();
  if (tool_is_sanitized) GTEST_SKIP() << "the sanitizer's own memory does not fit these limits";
  std::optional<memory_group> group;
  if (c.group_mib && !group.emplace(c.group_mib).made()) GTEST_SKIP() << "no memory control group can be made here";
  const std::vector<std::string> inside = group ? group->inside() : std::vector<std::string>{};
  scratch_dir dir;
  std::string all_centred;
  const std::vector<std::string> args = write_batch(dir.path(), c.batch, &all_centred);
  std::map<std::string, std::vector<unsigned char>> outputs[2];
  const std::vector<std::string> prefixes[2] = {with_one_core(inside), inside};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r == 0 ? "one core" : "all cores");
    tool_run run = run_tool(args, {.cwd = dir.path(), .address_space_mib = c.address_space_mib, .prefix = prefixes[r]});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, all_centred);
    outputs[r] = take_outputs(dir.path());
  }
  EXPECT_EQ(outputs[0].size(), args.size());
  EXPECT_TRUE(outputs[0] == outputs[1]);
}

INSTANTIATE_TEST_SUITE_P(, tight_memory, ::testing::ValuesIn(tight_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Two runs at once in one memory group, each over sixteen progressive 3000x3000
// pictures of about 54 MB each, whichever of their files happen to be in flight
// together. In 512 MiB each run's eight files together would fit only if the other
// held nothing: each counts what the other holds as used and takes no more than half
// of what is free beside its own files, so one asking at the same moment as the
// other still fits. In 64 MiB a file needs more than half the group: it claims the
// whole group, and the two runs take such files in turn. Both centre every file, on
// all cores as on one.
class two_runs_in_one_group : public ::testing::TestWithParam<unsigned long> {};

TEST_P(two_runs_in_one_group, both_centre_every_file) {
  if (tool_is_sanitized) GTEST_SKIP() << "the sanitizer's own memory does not fit these limits";
  memory_group group(GetParam());
  if (!group.made()) GTEST_SKIP() << "no memory control group can be made here";
  const tight_batch batch = {{.width = 3000, .height = 3000, .progressive = true, .luma_h = 1, .luma_v = 1}, 15,
                             {.width = 3000, .height = 3000, .progressive = true, .luma_h = 1, .luma_v = 1, .seed = 2}};
  scratch_dir dirs[2];
  std::string all_centred;
  std::vector<std::string> args;
  for (scratch_dir& dir : dirs) args = write_batch(dir.path(), batch, &all_centred);
  std::map<std::string, std::vector<unsigned char>> first_outputs;
  for (const std::vector<std::string>& prefix : {with_one_core(group.inside()), group.inside()}) {
    SCOPED_TRACE(prefix.size() > group.inside().size() ? "one core" : "all cores");
    tool_run runs[2];
    std::thread second([&] { runs[1] = run_tool(args, {.cwd = dirs[1].path(), .prefix = prefix}); });
    runs[0] = run_tool(args, {.cwd = dirs[0].path(), .prefix = prefix});
    second.join();
    for (int r = 0; r < 2; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(runs[r].signal, 0);
      EXPECT_EQ(runs[r].status, 0);
      EXPECT_EQ(runs[r].out, all_centred);
      const auto outputs = take_outputs(dirs[r].path());
      EXPECT_EQ(outputs.size(), args.size());
      if (first_outputs.empty()) first_outputs = outputs;
      EXPECT_TRUE(outputs == first_outputs);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, two_runs_in_one_group, ::testing::Values(512, 64),
                         [](const auto& p) { return std::to_string(p.param) + "_mib"; });

}  // namespace
