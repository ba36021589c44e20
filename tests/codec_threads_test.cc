// Each picture's decoder and encoder on threads of their own, beside the other
// files' work, and a picture's decoding in bands on several: on one core, two and
// all, a run gives the same console text and leaves the same files, whichever side
// of a file fails (a library error in the decoder as it starts or as it finishes, a
// write that fails in the encoder), and a stop anywhere leaves only whole outputs,
// each listed; in bands on any number of threads a picture's output is the one of
// one thread, to the byte.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <random>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "centering/center_file.h"
#include "console.h"
#include "jpeg_fixture.h"
#include "reference.h"
#include "tool_runner.h"

namespace {

// Where the first marker of `type` is in an encoded picture, from `from` on.
std::size_t marker_at(const std::vector<unsigned char>& jpeg, unsigned char type, std::size_t from = 0) {
  for (std::size_t i = from; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == type) return i;
  return jpeg.size();
}

// The segment of the marker at `at`, its length bytes included.
std::vector<unsigned char> segment_at(const std::vector<unsigned char>& jpeg, std::size_t at) {
  const std::size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
  return {jpeg.begin() + at, jpeg.begin() + at + 2 + length};
}

// A picture whose scan is followed by a second one, where its frame has room for one
// only: the decoder meets it as it finishes, after every row.
std::vector<unsigned char> second_scan_at_the_end(const jpeg_fixture& f) {
  std::vector<unsigned char> jpeg = encode_fixture(f);
  const std::vector<unsigned char> scan = segment_at(jpeg, marker_at(jpeg, 0xDA));
  jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
  return jpeg;
}

// A progressive picture with its frame header again after its first scan: the
// decoder meets it as it starts, reading every scan, while the encoder writes the
// top margin.
std::vector<unsigned char> second_frame_after_the_first_scan(const jpeg_fixture& f) {
  std::vector<unsigned char> jpeg = encode_fixture(f);
  const std::vector<unsigned char> frame = segment_at(jpeg, marker_at(jpeg, 0xC2));
  const std::size_t next = scan_data_end(jpeg, marker_at(jpeg, 0xDA));
  jpeg.insert(jpeg.begin() + next, frame.begin(), frame.end());
  return jpeg;
}

// Outputs up to this size are written; a larger one fails in its encoder as its
// writes pass the limit. The large picture's output is some 157 KiB, the others' at
// most 96 KiB.
const unsigned long output_limit_kib = 128;

struct batch_file {
  std::string name;
  unsigned width, height;
  bool fails;
};

// A batch of more pictures than cores, or of so few that each has cores to spare
// for its decoding in bands, or a large picture among small ones, whose bands take
// the cores the small ones leave.
enum batch_kind { many_files, few_files, one_large };

// Pictures that decode while others encode, the largest first, with the three
// failures among them. The canvas is the large picture's. With few files: the large
// one, one that fails as it finishes and one that is written, all of one baseline
// scan, the first two decoded in bands on all cores. With one large: it is larger
// than the rest together, and fails as its bands' writes pass the limit, while a
// small one fails as it finishes.
std::vector<batch_file> make_batch(const std::string& dir, batch_kind kind) {
  std::vector<batch_file> files;
  // Full of detail at the canvas's size: its output passes the limit.
  write_fixture(dir + "/large.jpg", {.width = 2000, .height = 1500, .quality = 95, .seed = 1});
  files.push_back({"large.jpg", 2000, 1500, true});
  if (kind == one_large) {
    for (unsigned i = 0; i < 3; ++i) {
      const std::string name = "small" + std::to_string(i) + ".jpg";
      write_fixture(dir + "/" + name, {.width = 320 + 16 * i, .height = 240, .seed = 30 + i});
      files.push_back({name, 320 + 16 * i, 240, false});
    }
    write_bytes(dir + "/ends_badly.jpg", second_scan_at_the_end({.width = 300, .height = 200, .seed = 34}));
    files.push_back({"ends_badly.jpg", 300, 200, true});
    return files;
  }
  if (kind == few_files) {
    write_bytes(dir + "/ends_badly.jpg", second_scan_at_the_end({.width = 900, .height = 600, .seed = 3}));
    files.push_back({"ends_badly.jpg", 900, 600, true});
    // The largest file, by its camera's segments, so the first to take cores.
    write_fixture(dir + "/p.jpg",
                  {.width = 1000, .height = 800, .quality = 90, .seed = 5, .camera = true});
    files.push_back({"p.jpg", 1000, 800, false});
    return files;
  }
  for (unsigned i = 0; i < 8; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    const jpeg_fixture f = {.width = 500 + 40 * i, .height = 700 - 30 * i, .quality = 90,
                            .progressive = i % 3 == 0, .seed = 10 + i};
    write_fixture(dir + "/" + name, f);
    files.push_back({name, f.width, f.height, false});
    if (i == 2) {
      write_bytes(dir + "/ends_badly.jpg", second_scan_at_the_end({.width = 900, .height = 600, .seed = 3}));
      files.push_back({"ends_badly.jpg", 900, 600, true});
    }
    if (i == 5) {
      write_bytes(dir + "/starts_badly.jpg",
                  second_frame_after_the_first_scan({.width = 800, .height = 500, .progressive = true, .seed = 4}));
      files.push_back({"starts_badly.jpg", 800, 500, true});
    }
  }
  return files;
}

std::vector<std::string> names_of(const std::vector<batch_file>& files) {
  std::vector<std::string> names;
  for (const batch_file& f : files) names.push_back(f.name);
  return names;
}

std::string output_of(const std::string& name) { return name.substr(0, name.size() - 4) + "-center.jpg"; }

const std::vector<std::string> two_cores = {"taskset", "-c", "0,1"};

struct core_case {
  const char* name;
  std::vector<std::string> prefix;
};

const core_case core_cases[] = {{"one core", one_core}, {"two cores", two_cores}, {"all cores", {}}};

class codec_threads : public ::testing::TestWithParam<batch_kind> {};

TEST_P(codec_threads, one_two_and_all_cores_give_the_same_text_and_files) {
  scratch_dir reference_dir;
  std::string survey, centering;
  std::vector<batch_file> files = make_batch(reference_dir.path(), GetParam());
  for (const batch_file& f : files) {
    survey += image_line(f.width, f.height, f.name);
    centering += f.fails ? error_line(f.name) : centered_line(f.name);
  }
  const std::string expected = console(survey, 2000, 1500, centering);
  std::map<std::string, std::vector<unsigned char>> first;
  for (const core_case& c : core_cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    make_batch(dir.path(), GetParam());
    const tool_run run =
        run_tool(names_of(files), {.cwd = dir.path(), .file_size_kib = output_limit_kib, .prefix = c.prefix});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_FALSE(has_temporary_file(dir.path()));
    const auto left = folder_contents(dir.path());
    for (const batch_file& f : files) EXPECT_EQ(left.count(output_of(f.name)), f.fails ? 0u : 1u) << f.name;
    if (first.empty()) {
      first = left;
      // Once, what the outputs must be.
      for (const batch_file& f : files) {
        if (f.fails) continue;
        EXPECT_EQ(left.at(output_of(f.name)), reference_center(dir / f.name, f.width, f.height, 2000, 1500,
                                                               reference_dir / "r.ppm"))
            << f.name;
      }
    } else {
      EXPECT_TRUE(left == first);
    }
  }
}

// Stops at points spread over the pass, by what the tool has read and written.
TEST_P(codec_threads, a_stop_anywhere_lists_exactly_the_outputs_in_place) {
  std::mt19937 random(20261217);
  for (const core_case& c : core_cases) {
    scratch_dir whole;
    const std::vector<batch_file> files = make_batch(whole.path(), GetParam());
    const std::vector<std::string> args = names_of(files);
    const tool_run whole_run =
        run_tool(args, {.cwd = whole.path(), .file_size_kib = output_limit_kib, .prefix = c.prefix});
    ASSERT_EQ(whole_run.status, 0) << c.name;
    const auto complete = folder_contents(whole.path());
    for (int r = 0; r < 8; ++r) {
      const std::string label = std::string(c.name) + ", run " + std::to_string(r);
      scratch_dir dir;
      make_batch(dir.path(), GetParam());
      const run_progress point = part_of(whole_run.progress, unsigned(random() % 1000));
      const tool_run run = run_tool(args, {.cwd = dir.path(), .file_size_kib = output_limit_kib,
                                           .prefix = c.prefix, .while_running = signal_at(point, SIGINT)});
      EXPECT_TRUE(run.status == 0 || run.signal == SIGINT) << label;
      EXPECT_FALSE(has_temporary_file(dir.path())) << label;
      std::set<std::string> in_place;
      for (const batch_file& f : files) {
        if (!file_exists(dir / output_of(f.name))) continue;
        in_place.insert(f.name);
        EXPECT_EQ(read_bytes(dir / output_of(f.name)), complete.at(output_of(f.name))) << label << ": " << f.name;
      }
      EXPECT_EQ(listed_pictures(run.out), in_place) << label << "\n" << run.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(batches, codec_threads, ::testing::Values(many_files, few_files, one_large),
                         [](const ::testing::TestParamInfo<batch_kind>& p) {
                           return std::string(p.param == many_files  ? "many_files"
                                              : p.param == few_files ? "few_files"
                                                                     : "one_large");
                         });

// One picture through a file's stages, its decoding in bands on `threads` threads
// (0 for one thread) and on as many more as `spare` cores: its output's bytes, or
// nothing when the file failed. Every spare core is given back.
std::vector<unsigned char> centered_in_bands(const std::string& path, unsigned canvas_width,
                                             unsigned canvas_height, int threads, int spare = 0) {
  std::remove(output_of(path).c_str());
  std::atomic<int> spare_cores(spare);
  bool centered = false;
  {
    center_work work(path.c_str(), canvas_width, canvas_height, -1);
    try {
      if (open_picture(&work)) {
        const std::string output = output_of(path);
        check_output(&work, &output, false);
        band_plan plan;
        if (threads > 0) {
          EXPECT_TRUE(plan_band_copy(&work, threads, threads + spare, &plan)) << path;
        }
        copy_rows(&work, &spare_cores, threads > 0 ? &plan : nullptr);
        commit_output(&work);
        centered = true;
      }
    } catch (...) {
    }
  }
  EXPECT_EQ(spare_cores.load(), spare) << "every spare core given back";
  return centered ? read_bytes(output_of(path)) : std::vector<unsigned char>();
}

struct band_case {
  const char* name;
  std::vector<unsigned char> jpeg;
  unsigned canvas_width, canvas_height;
  bool fails;
};

// A picture with bytes that belong to no segment before its frame header, which the
// library passes over: no stream can be made of such a header, and the file goes
// on one thread.
std::vector<unsigned char> bytes_before_the_frame(const jpeg_fixture& f) {
  std::vector<unsigned char> jpeg = encode_fixture(f);
  const unsigned char stray[] = {'a', 'b', 'c'};
  jpeg.insert(jpeg.begin() + marker_at(jpeg, 0xC0), std::begin(stray), std::end(stray));
  return jpeg;
}

// Every sampling, tables made for the picture, margins on all sides or none, a
// height that ends in a part of a band, and a file whose second scan fails it as
// its last band's decoder finishes; a header no stream can be made of. Bands that
// begin on one thread or two and take more as cores come spare give the same.
TEST(codec_threads, bands_on_any_number_of_threads_give_the_output_of_one) {
  const band_case cases[] = {
      {"sampled_2x2", encode_fixture({.width = 1200, .height = 900, .quality = 92, .seed = 21}), 1200, 900, false},
      {"sampled_2x1_on_a_canvas",
       encode_fixture({.width = 1000, .height = 700, .luma_h = 2, .luma_v = 1, .seed = 22}), 1301, 1003, false},
      {"unsampled_optimized",
       encode_fixture({.width = 700, .height = 1111, .quality = 97, .optimized = true, .luma_h = 1, .luma_v = 1,
                       .seed = 23}),
       900, 1200, false},
      {"sampled_1x2", encode_fixture({.width = 600, .height = 1400, .luma_h = 1, .luma_v = 2, .seed = 24}), 601, 1400,
       false},
      {"camera_segments",
       encode_fixture({.width = 1600, .height = 1067, .quality = 95, .seed = 25, .camera = true}), 1600, 1200, false},
      {"second_scan_at_the_end", second_scan_at_the_end({.width = 900, .height = 600, .seed = 26}), 900, 600, true},
      {"bytes_between_segments", bytes_before_the_frame({.width = 800, .height = 800, .seed = 27}), 800, 800, false},
  };
  scratch_dir dir;
  for (const band_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".jpg");
    write_bytes(path, c.jpeg);
    const std::vector<unsigned char> one = centered_in_bands(path, c.canvas_width, c.canvas_height, 0);
    EXPECT_EQ(one.empty(), c.fails);
    for (int threads : {2, 3, 7}) EXPECT_TRUE(centered_in_bands(path, c.canvas_width, c.canvas_height, threads) == one) << threads;
    EXPECT_TRUE(centered_in_bands(path, c.canvas_width, c.canvas_height, 1, 6) == one) << "one, growing";
    EXPECT_TRUE(centered_in_bands(path, c.canvas_width, c.canvas_height, 2, 2) == one) << "two, growing";
  }
}

}  // namespace
