// Writes the benchmark batch into the folder given as the argument and prints the
// canvas it needs as WIDTHxHEIGHT.
// Usage: make_batch FOLDER
#include <algorithm>
#include <cstdio>
#include <string>

#include "jpeg_fixture.h"
#include "photo_batch.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_batch FOLDER\n");
    return 2;
  }
  unsigned width = 0, height = 0, seed = 10;
  for (const auto& s : photo_batch_sizes) {
    std::string path = std::string(argv[1]) + "/photo" + std::to_string(seed) + ".jpg";
    write_fixture(path, {.width = s[0], .height = s[1], .quality = photo_batch_quality, .seed = seed++});
    width = std::max(width, s[0]);
    height = std::max(height, s[1]);
  }
  std::printf("%ux%u\n", width, height);
  return 0;
}
