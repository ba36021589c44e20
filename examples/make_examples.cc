// Writes the bundled sample pictures into the folder given as the argument.
// Usage: make_examples FOLDER
#include <cstdio>
#include <string>

#include "jpeg_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples FOLDER\n");
    return 2;
  }
  const struct {
    const char* name;
    jpeg_fixture picture;
  } samples[] = {
      {"landscape.jpg", {.width = 480, .height = 320, .seed = 3}},
      {"portrait.jpg", {.width = 240, .height = 400, .seed = 5}},
      {"square.jpg", {.width = 301, .height = 301, .seed = 2}},
      {"greyscale.jpg", {.width = 200, .height = 150, .components = 1, .seed = 7}},
  };
  for (const auto& s : samples) write_fixture(std::string(argv[1]) + "/" + s.name, s.picture);
  return 0;
}
