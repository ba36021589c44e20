// Feeds arbitrary bytes to both passes the way the tool meets them: as a file on
// disk, surveyed and then centred, on one thread and then with its decoding in bands
// on three threads that take two more as they find them spare, which must give the
// same output or fail as well. Any crash, leak, hang, sanitizer report or difference
// is a bug.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "centering/center_file.h"
#include "centering/measure_file.h"

namespace {

std::string folder, input_path, output_path;

void remove_folder() {
  std::remove(input_path.c_str());
  std::remove(output_path.c_str());
  rmdir(folder.c_str());
}

// The output's bytes, and none when there is none.
std::vector<unsigned char> output_bytes() {
  std::vector<unsigned char> bytes;
  if (std::FILE* f = std::fopen(output_path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  return bytes;
}

enum band_outcome { not_in_bands, failed_in_bands, written_in_bands };

// The file through its stages, its decoding in bands where it can be.
band_outcome center_in_bands(std::uint32_t canvas_width, std::uint32_t canvas_height) {
  center_work work(input_path.c_str(), canvas_width, canvas_height, -1);
  try {
    if (!open_picture(&work)) return not_in_bands;
    check_output(&work, &output_path, false);
    band_plan plan;
    if (!plan_band_copy(&work, 2, 4, &plan)) return not_in_bands;
    std::atomic<int> spare_cores(2);
    copy_rows(&work, &spare_cores, &plan);
    commit_output(&work);
    return written_in_bands;
  } catch (...) {
    return failed_in_bands;
  }
}

// A header may claim up to 65500 x 65500 pixels in a few bytes. Pictures larger than
// this are still surveyed, but centred on a small canvas, which they fail to fit
// before anything is allocated for them.
const std::uint64_t max_canvas_pixels = 1u << 12;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The per-file lines would drown the fuzzer's own.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  // Every run writes the input and its output there; fuzz/run points TMPDIR at a
  // folder of its own, which it removes.
  const char* tmp = std::getenv("TMPDIR");
  folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/pendrolo-fuzz-XXXXXX";
  if (!mkdtemp(folder.data())) std::abort();
  input_path = folder + "/input.jpg";
  output_path = folder + "/input-center.jpg";
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(input_path.c_str(), "wb");
  if (!file) std::abort();
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);

  std::uint32_t width = 0, height = 0;
  measure_file(input_path.c_str(), &width, &height);
  // The last byte picks the margins, so even and odd offsets both get tried.
  const unsigned margins = size ? data[size - 1] : 0;
  std::uint32_t canvas_width = 64, canvas_height = 64;
  if (std::uint64_t{width} * height <= max_canvas_pixels) {
    canvas_width = width + (margins & 3);
    canvas_height = height + (margins >> 2 & 3);
  }
  std::remove(output_path.c_str());
  center_result result;
  center_file(input_path.c_str(), canvas_width, canvas_height, &result);
  const std::vector<unsigned char> one = output_bytes();
  std::remove(output_path.c_str());
  const band_outcome banded = center_in_bands(canvas_width, canvas_height);
  // Written on one thread: written in bands, the same to the byte; failed there:
  // failed in bands.
  if (banded == written_in_bands ? output_bytes() != one : banded == failed_in_bands && !one.empty()) std::abort();
  return 0;
}
