// Writes a benchmark batch into the folder given as the argument and prints the
// canvas it needs as WIDTHxHEIGHT: the dozen photographs of 2 to 12 MP, with `cores`
// the fourteen pictures of 2 to 4 MP, with `large` two pictures that make a
// 20000x12000 canvas, with `small N` N thumbnails of 32x24, with `camera N` N
// photographs of 24 MP and about 15 MB that carry a camera's EXIF block and colour
// profile, or with `many N` N photographs of 2 MP, 1600x1200. The batches of tight
// memory: `strips` 24 pictures of 19000x160 and a progressive 19000x2100,
// `progressive` 16 progressive pictures of 3000x3000, `mixed` eight of 4000x3000
// and a progressive 2400x2000 (the progressive ones of these two unsampled, 4:4:4).
// Usage: make_batch FOLDER [cores | large | small N | camera N | many N | strips | progressive | mixed]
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

// `count` pictures of one size, then `last` if there is one.
void write_memory_batch(const std::string& folder, unsigned count, jpeg_fixture each,
                        const jpeg_fixture& last = {.width = 0, .height = 0}) {
  for (unsigned i = 0; i < count; ++i) {
    each.seed = i + 1;
    write_fixture(folder + "/photo" + std::to_string(i + 10) + ".jpg", each);
  }
  if (last.width > 0) write_fixture(folder + "/photo" + std::to_string(count + 10) + ".jpg", last);
  std::printf("%ux%u\n", std::max(each.width, last.width), std::max(each.height, last.height));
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
  } else if (argc == 4 && mode == "many") {
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i)
      write_fixture(std::string(argv[1]) + "/photo" + std::to_string(i) + ".jpg",
                    {.width = 1600, .height = 1200, .quality = photo_batch_quality, .seed = unsigned(i)});
    std::printf("1600x1200\n");
  } else if (argc == 3 && mode == "cores") {
    write_batch(argv[1], core_batch_sizes);
  } else if (argc == 3 && mode == "large") {
    write_batch(argv[1], large_canvas_sizes);
  } else if (argc == 3 && mode == "strips") {
    write_memory_batch(argv[1], 24, {.width = 19000, .height = 160},
                       {.width = 19000, .height = 2100, .progressive = true});
  } else if (argc == 3 && mode == "progressive") {
    write_memory_batch(argv[1], 16, {.width = 3000, .height = 3000, .progressive = true, .luma_h = 1, .luma_v = 1});
  } else if (argc == 3 && mode == "mixed") {
    write_memory_batch(argv[1], 8, {.width = 4000, .height = 3000},
                       {.width = 2400, .height = 2000, .progressive = true, .luma_h = 1, .luma_v = 1});
  } else if (argc == 2) {
    write_batch(argv[1], photo_batch_sizes);
  } else {
    std::fprintf(stderr,
                 "usage: make_batch FOLDER [cores | large | small N | camera N | many N | strips | progressive | mixed]\n");
    return 2;
  }
  return 0;
}
