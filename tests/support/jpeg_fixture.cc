/*
 * Builds deterministic JPEG test files with libjpeg. fixture_pixels computes a picture from the
 * fixture's fields, and encode_fixture compresses it in memory with the chosen coding options and
 * optional extra marker segments. The byte helpers move the result to and from disk.
 * patch_frame_size and scan_data_end walk an encoded file's marker segments, either to rewrite the
 * frame header's size or to find where a scan's entropy-coded data stops.
 */
#include "jpeg_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

std::vector<unsigned char> fixture_pixels(const jpeg_fixture& f) {
  // The product is taken in size_t so that large sizes do not wrap in unsigned: 16×16×3 gives 768
  // samples, stored row by row with the components of each pixel interleaved.
  std::vector<unsigned char> pixels(std::size_t{f.width} * f.height * f.components);
  std::uint32_t noise = 2463534242u ^ f.seed;
  std::size_t i = 0;
  for (unsigned y = 0; y < f.height; ++y) {
    for (unsigned x = 0; x < f.width; ++x) {
      for (int c = 0; c < f.components; ++c) {
        // An xorshift step runs once per sample, so the grain depends only on the seed and the
        // sample's position.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // Smooth gradients with a sharp-edged disc and a little grain, so every
        // coefficient class of the codec sees work.
        unsigned gradient = (x * (97 + 31 * c) / (f.width + 1) + y * (89 + 17 * c) / (f.height + 1) +
                             f.seed * 40) % 256;
        long dx = long(x) - long(f.width) / 2, dy = long(y) - long(f.height) / 2;
        // The squared radius is w·h/10. For 16×16 that is 25, so the disc holds the samples within
        // distance under 5 of (8,8).
        bool disc = dx * dx + dy * dy < long(f.width) * long(f.height) / 10;
        // Inverting the gradient inside the disc gives a hard edge where it meets the outside.
        unsigned value = disc ? 255 - gradient : gradient;
        // The low four noise bits add 0–15 of grain, and the sum wraps at 256.
        value = (value + (noise & 15)) & 255;
        pixels[i++] = static_cast<unsigned char>(value);
      }
    }
  }
  return pixels;
}

std::vector<unsigned char> encode_fixture(const jpeg_fixture& f) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = f.width;
  cinfo.image_height = f.height;
  cinfo.input_components = f.components;
  // Any component count other than 1 or 4 is encoded as RGB.
  cinfo.in_color_space = f.components == 1 ? JCS_GRAYSCALE : f.components == 4 ? JCS_CMYK : JCS_RGB;
  // jpeg_set_defaults picks its component setup from in_color_space, so it must come after it.
  // Quality and sampling then override those defaults.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, f.quality, TRUE);
  if (f.components == 3) {
    cinfo.comp_info[0].h_samp_factor = f.luma_h;
    cinfo.comp_info[0].v_samp_factor = f.luma_v;
  }
  if (f.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = f.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = static_cast<int>(f.restart_rows);
  cinfo.optimize_coding = f.optimized ? TRUE : FALSE;
  // libjpeg accepts jpeg_write_marker only after start_compress and before the first scanline, so
  // the segments are written here.
  jpeg_start_compress(&cinfo, TRUE);
  if (f.segments) {
    // An EXIF block with an orientation tag (rotate 90), an ICC profile header and
    // a comment: segments the output must not carry, orientation included.
    const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                  0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    std::vector<unsigned char> icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    icc.resize(icc.size() + 128, 0x5A);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 2, icc.data(), static_cast<unsigned>(icc.size()));
    const char comment[] = "made for a test";
    // The terminating NUL is left out of the comment's payload.
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment), sizeof comment - 1);
  }
  if (f.camera) {
    // Segments the decoder skips: an EXIF block as large as a segment goes, and a
    // colour profile of 1 MB in sixteen segments.
    const std::vector<unsigned char> exif(65000, 'E'), profile(65000, 'P');
    // At 65000 bytes, each payload stays under the 65533 that a segment's 16-bit length allows.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    for (int i = 0; i < 16; ++i)
      jpeg_write_marker(&cinfo, JPEG_APP0 + 2, profile.data(), static_cast<unsigned>(profile.size()));
  }
  std::vector<unsigned char> pixels = fixture_pixels(f);
  std::size_t row_bytes = std::size_t{f.width} * f.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels.data() + cinfo.next_scanline * row_bytes;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The output buffer belongs to libjpeg's memory destination, so it is copied out before being
  // released with free.
  std::vector<unsigned char> bytes(out, out + out_size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open also fails the write, so this single check covers both cases.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<unsigned char> read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

void write_fixture(const std::string& path, const jpeg_fixture& f) {
  write_bytes(path, encode_fixture(f));
}

void patch_frame_size(std::vector<unsigned char>* jpeg, unsigned width, unsigned height) {
  std::vector<unsigned char>& b = *jpeg;
  // The walk starts past SOI and needs bytes up to i+8 to patch a header. Each length includes its
  // own two bytes, so the next marker sits at i+2+length.
  for (std::size_t i = 2; i + 8 < b.size();) {
    // Reaching a non-marker byte, such as scan data, ends the search with the exception below.
    if (b[i] != 0xFF) break;
    unsigned marker = b[i + 1];
    std::size_t length = std::size_t{b[i + 2]} << 8 | b[i + 3];
    // These are SOF0–SOF15 minus DHT (C4), JPG (C8) and DAC (CC). After the length and precision
    // bytes, height sits at i+5 and width at i+7, both big-endian.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      b[i + 5] = static_cast<unsigned char>(height >> 8);
      b[i + 6] = static_cast<unsigned char>(height);
      b[i + 7] = static_cast<unsigned char>(width >> 8);
      b[i + 8] = static_cast<unsigned char>(width);
      return;
    }
    i += 2 + length;
  }
  throw std::runtime_error("no frame header");
}

std::size_t scan_data_end(const std::vector<unsigned char>& jpeg, std::size_t sos) {
  // The SOS header's own length is skipped, so the search begins at the first entropy-coded byte.
  std::size_t at = sos + 2 + (std::size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]);
  for (; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] != 0xFF) continue;
    const unsigned char type = jpeg[at + 1];
    // FF00 is stuffing, FFFF is fill and FFD0–FFD7 are restarts, and all three belong to the scan
    // data. Any other marker ends it.
    if (type != 0x00 && type != 0xFF && (type < 0xD0 || type > 0xD7)) break;
  }
  return at;
}
