// Feeds arbitrary bytes to both passes the way the tool meets them: as a file on
// disk, surveyed and then centred. Any crash, leak, hang or sanitizer report is a bug.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "centering/center_file.h"
#include "centering/measure_file.h"

namespace {

std::string folder, input_path;

void remove_folder() {
  std::remove(input_path.c_str());
  std::remove((input_path.substr(0, input_path.size() - 4) + "-center.jpg").c_str());
  rmdir(folder.c_str());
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
  center_result result;
  center_file(input_path.c_str(), canvas_width, canvas_height, &result);
  return 0;
}
