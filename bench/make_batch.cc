// Writes a benchmark batch into the folder given as the argument and prints the
// canvas it needs as WIDTHxHEIGHT: the dozen photographs of 2 to 12 MP, or with
// `cores` the fourteen pictures of 2 to 4 MP.
// Usage: make_batch FOLDER [cores]
#include <algorithm>
#include <cstdio>
#include <string>

#include "jpeg_fixture.h"
#include "photo_batch.h"

namespace {

template <std::size_t n>
void write_batch(const std::string& folder, const unsigned (&sizes)[n][2]) {
  unsigned width = 0, height = 0, seed = 10;
  for (const auto& s : sizes) {
    std::string path = folder + "/photo" + std::to_string(seed) + ".jpg";
    write_fixture(path, {.width = s[0], .height = s[1], .quality = photo_batch_quality, .seed = seed++});
    width = std::max(width, s[0]);
    height = std::max(height, s[1]);
  }
  std::printf("%ux%u\n", width, height);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "cores")) {
    std::fprintf(stderr, "usage: make_batch FOLDER [cores]\n");
    return 2;
  }
  if (argc == 3)
    write_batch(argv[1], core_batch_sizes);
  else
    write_batch(argv[1], photo_batch_sizes);
  return 0;
}
