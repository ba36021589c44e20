// Makes JPEG files for tests, sample pictures and benchmarks with the JPEG library
// itself, from a deterministic picture with photo-like detail.
#ifndef PENDROLO_TESTS_SUPPORT_JPEG_FIXTURE_H_
#define PENDROLO_TESTS_SUPPORT_JPEG_FIXTURE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct jpeg_fixture {
  unsigned width = 16;
  unsigned height = 16;
  int components = 3;  // 1 greyscale, 3 RGB, 4 CMYK
  int quality = 85;
  bool progressive = false;
  bool arithmetic = false;
  unsigned restart_rows = 0;  // restart interval in MCU rows, 0 for none
  bool optimized = false;      // Huffman tables made for the picture, with only the codes it uses
  int luma_h = 2, luma_v = 2;  // sampling factors of the first component
  unsigned seed = 1;           // varies the picture
  bool segments = false;       // carries an EXIF (APP1), an ICC profile (APP2) and a comment
  bool camera = false;         // carries what a camera writes: 64 KB of EXIF and a 1 MB profile
};

// The picture the fixture encodes: width * height * components samples, row by row.
std::vector<unsigned char> fixture_pixels(const jpeg_fixture& f);

std::vector<unsigned char> encode_fixture(const jpeg_fixture& f);

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> read_bytes(const std::string& path);

// Writes encode_fixture(f) to `path`.
void write_fixture(const std::string& path, const jpeg_fixture& f);

// Rewrites the size in the frame header of an encoded file, for headers that claim
// what the library would never encode.
void patch_frame_size(std::vector<unsigned char>* jpeg, unsigned width, unsigned height);

// Where the entropy-coded data after the scan header at `sos` ends: the first marker
// past it that is neither a stuffed byte, a fill byte nor a restart marker.
std::size_t scan_data_end(const std::vector<unsigned char>& jpeg, std::size_t sos);

#endif
