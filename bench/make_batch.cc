// Writes a benchmark batch into the folder given as the argument and prints the
// canvas it needs as WIDTHxHEIGHT: the dozen photographs of 2 to 12 MP, with `cores`
// the fourteen pictures of 2 to 4 MP, with `large` two pictures that make a
// 20000x12000 canvas, with `small N` N thumbnails of 32x24, or with `camera N` N
// photographs of 24 MP and about 15 MB that carry a camera's EXIF block and colour
// profile.
// Usage: make_batch FOLDER [cores | large | small N | camera N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  const std::string mode = argc >= 3 ? argv[2] : "";
  if (argc == 4 && mode == "small") {
    // One picture, written under every name: the batch costs its files, not its pictures.
    const std::vector<unsigned char> bytes = encode_fixture({.width = 32, .height = 24, .quality = 80});
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) write_bytes(std::string(argv[1]) + "/small" + std::to_string(i) + ".jpg", bytes);
    std::printf("32x24\n");
  } else if (argc == 4 && mode == "camera") {
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i)
      write_fixture(std::string(argv[1]) + "/photo" + std::to_string(i) + ".jpg",
                    {.width = 6000, .height = 4000, .quality = 98, .seed = unsigned(i), .camera = true});
    std::printf("6000x4000\n");
  } else if (argc == 3 && mode == "cores") {
    write_batch(argv[1], core_batch_sizes);
  } else if (argc == 3 && mode == "large") {
    write_batch(argv[1], large_canvas_sizes);
  } else if (argc == 2) {
    write_batch(argv[1], photo_batch_sizes);
  } else {
    std::fprintf(stderr, "usage: make_batch FOLDER [cores | large | small N | camera N]\n");
    return 2;
  }
  return 0;
}
