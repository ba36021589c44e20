// Writes the fuzzer's seed corpus into the folder given as the argument: small
// pictures of every kind the decoder has a separate path for, whole and cut short.
// Usage: make_seeds FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  // Each seed changes one or two options from the fixture's defaults, so a crash found from it
  // points at one decoder path.
  const struct {
    const char* name;
    jpeg_fixture picture;
  } seeds[] = {
      {"baseline_420", {.width = 24, .height = 16}},
      {"sampling_444", {.width = 24, .height = 16, .luma_h = 1, .luma_v = 1}},
      {"sampling_422", {.width = 24, .height = 16, .luma_h = 2, .luma_v = 1}},
      {"sampling_440", {.width = 24, .height = 16, .luma_h = 1, .luma_v = 2}},
      {"sampling_411", {.width = 40, .height = 8, .luma_h = 4, .luma_v = 1}},
      {"progressive", {.width = 24, .height = 16, .progressive = true}},
      {"arithmetic", {.width = 24, .height = 16, .arithmetic = true}},
      {"arithmetic_progressive", {.width = 24, .height = 16, .progressive = true, .arithmetic = true}},
      {"restart_markers", {.width = 16, .height = 48, .restart_rows = 1}},
      {"single_pixel", {.width = 1, .height = 1}},
      {"odd_size", {.width = 17, .height = 9}},
      {"tall_odd", {.width = 3, .height = 65}},
      {"greyscale", {.width = 16, .height = 16, .components = 1}},
      {"cmyk", {.width = 16, .height = 16, .components = 4}},
      {"low_quality", {.width = 32, .height = 32, .quality = 5}},
      {"top_quality", {.width = 16, .height = 16, .quality = 100}},
      // Tall enough to be decoded in bands.
      {"bands_444", {.width = 8, .height = 400, .luma_h = 1, .luma_v = 1}},
      {"bands_420", {.width = 7, .height = 530}},
      {"bands_optimized", {.width = 8, .height = 300, .quality = 50, .optimized = true, .luma_h = 1, .luma_v = 2}},
  };
  const std::string folder = argv[1];
  for (const auto& s : seeds) {
    // Every seed is written whole and then cut short, so the corpus also covers truncated files.
    std::vector<unsigned char> bytes = encode_fixture(s.picture);
    write_bytes(folder + "/" + s.name + ".jpg", bytes);
    for (int percent : {30, 70, 95}) {
      // Cut lengths are floored by integer division: a 1001-byte file gives cuts of 300, 700 and
      // 950 bytes, each the first bytes of the whole file.
      std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + bytes.size() * percent / 100);
      // Named like "odd_size_cut70.jpg", next to the whole "odd_size.jpg".
      write_bytes(folder + "/" + s.name + "_cut" + std::to_string(percent) + ".jpg", cut);
    }
  }
  return 0;
}
