// What the tool reads of its inputs and what it holds for them: the survey reads
// headers, passing over the segments the decoder skips; the pass reads each file
// once and nothing after its picture; and a file's memory does not grow with the
// file, so a phone's motion photo fits a small address space and a batch of large
// photos read from the disk fits a small memory group.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console.h"
#include "jpeg_fixture.h"
#include "memory_group.h"
#include "reference.h"
#include "tool_runner.h"

namespace {

const std::uint64_t kib = 1024;

// A phone's motion photo: the picture, then a video of `trailer` bytes after its
// EOI (holes here: they read as zeros and take no disk space).
void write_motion_photo(const std::string& path, const std::vector<unsigned char>& picture, off_t trailer) {
  write_bytes(path, picture);
  ASSERT_EQ(truncate(path.c_str(), off_t(picture.size()) + trailer), 0);
}

// What the tool had read, and its peak resident memory, at each prompt.
struct at_prompts {
  std::uint64_t read[3] = {};
  std::uint64_t peak_kib = 0;
};

std::string note_reading(int prompt, int pid, void* context) {
  at_prompts* seen = static_cast<at_prompts*>(context);
  seen->read[prompt] = proc_field(pid, "io", "rchar:");
  seen->peak_kib = proc_field(pid, "status", "VmHWM:");
  return "\n";
}

// Drops a file's pages from the page cache, so the tool reads it from the disk.
void drop_cached_pages(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << path;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

TEST(reading, the_survey_reads_headers_and_the_pass_each_picture_once) {
  scratch_dir dir;
  std::vector<std::string> args;
  std::uint64_t pictures = 0;  // the bytes the decoder needs, skipped segments left out
  std::string survey, centering;
  for (unsigned i = 0; i < 4; ++i) {
    const jpeg_fixture f{.width = 1200, .height = 900, .quality = 90, .seed = i};
    args.push_back("camera" + std::to_string(i) + ".jpg");
    jpeg_fixture from_camera = f;
    from_camera.camera = true;
    write_fixture(dir / args.back(), from_camera);
    pictures += encode_fixture(f).size();
  }
  const std::vector<unsigned char> plain = encode_fixture({.width = 1200, .height = 900, .quality = 90, .seed = 9});
  args.push_back("motion.jpg");
  write_motion_photo(dir / "motion.jpg", plain, off_t{400} << 20);
  pictures += plain.size();
  for (const std::string& a : args) {
    survey += image_line(1200, 900, a);
    centering += centered_line(a);
  }

  at_prompts seen;
  tool_run run = run_tool_on_pipes(args, {.cwd = dir.path()}, note_reading, &seen);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, console(survey, 1200, 900, centering));
  // Each 1.1 MB camera file costs a few small reads; read whole, one would be more
  // than all five allow.
  EXPECT_LE(seen.read[1], args.size() * 256 * kib) << "read by the survey";
  // The pass reads what the decoder needs, plus for each file the small reads after
  // its skips and at most a block past its picture's end, and a few small reads of
  // the system's own files.
  const std::uint64_t pass = seen.read[2] - seen.read[1];
  EXPECT_GE(pass, pictures);
  EXPECT_LE(pass, pictures + args.size() * 128 * kib) << "read by the pass";
  write_bytes(dir / "plain.jpg", plain);
  EXPECT_EQ(read_bytes(dir / "motion-center.jpg"),
            reference_center(dir / "plain.jpg", 1200, 900, 1200, 900, dir / "r.ppm"));
}

// Held whole, the motion photo would need four times the address space it is given.
TEST(reading, a_motion_photo_is_centred_within_a_small_address_space) {
  if (tool_is_sanitized) GTEST_SKIP() << "address space limits do not apply here";
  scratch_dir dir;
  const std::vector<unsigned char> plain = encode_fixture({.width = 1200, .height = 900, .quality = 90});
  write_motion_photo(dir / "motion.jpg", plain, off_t{400} << 20);
  write_bytes(dir / "plain.jpg", plain);
  for (const std::vector<std::string>& prefix : {one_core, std::vector<std::string>{}}) {
    tool_run run = run_tool({"motion.jpg"}, {.cwd = dir.path(), .address_space_mib = 128, .prefix = prefix});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, console(image_line(1200, 900, "motion.jpg"), 1200, 900, centered_line("motion.jpg")));
    EXPECT_EQ(read_bytes(dir / "motion-center.jpg"),
              reference_center(dir / "plain.jpg", 1200, 900, 1200, 900, dir / "r.ppm"));
  }
}

// Twelve 24 MP photos, some 100 MB in all, read from the disk inside a 40 MiB memory
// group: every one is centred on one core and on two, and two workers hold at most
// 16 MiB at their peak.
TEST(reading, large_photos_from_the_disk_fit_a_small_memory_group) {
  if (tool_is_sanitized) GTEST_SKIP() << "the sanitizer's own memory does not fit a small group";
  memory_group group(40);
  if (!group.made()) GTEST_SKIP() << "no memory control group can be made here";
  scratch_dir dir;
  std::vector<std::string> args;
  std::string survey, centering;
  for (unsigned i = 0; i < 12; ++i) {
    args.push_back("photo" + std::to_string(i) + ".jpg");
    write_fixture(dir / args.back(), {.width = 6000, .height = 4000, .quality = 92, .seed = i});
    survey += image_line(6000, 4000, args.back());
    centering += centered_line(args.back());
  }
  std::vector<std::string> on_one_core = group.inside();
  on_one_core.insert(on_one_core.end(), one_core.begin(), one_core.end());
  for (const std::vector<std::string>& prefix : {on_one_core, group.inside()}) {
    SCOPED_TRACE(prefix.size() > group.inside().size() ? "one core" : "all cores");
    for (const std::string& a : args) {
      unlink((dir / (a.substr(0, a.size() - 4) + "-center.jpg")).c_str());
      drop_cached_pages(dir / a);
    }
    at_prompts seen;
    tool_run run = run_tool_on_pipes(args, {.cwd = dir.path(), .prefix = prefix}, note_reading, &seen);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, console(survey, 6000, 4000, centering));
    EXPECT_LE(seen.peak_kib, 16 * kib) << "peak resident memory, KiB";
  }
  EXPECT_EQ(read_bytes(dir / "photo0-center.jpg"),
            reference_center(dir / "photo0.jpg", 6000, 4000, 6000, 4000, dir / "r.ppm"));
}

}  // namespace
