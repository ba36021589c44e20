// What a picture's work becomes when it is decoded in bands, on the core it runs on
// (taskset), against one thread's: the library decoding every row (D), the scan that
// finds where the band decoders begin, in eight parts one after the other and joined
// (S), the canvas of the picture's own size encoded (E), and the read of the encoded
// data that joining it as stripes takes (J). Each is the median of ROUNDS runs. One
// thread does D + E; the bands do D + S + E + J and more, since each band's decoder
// also decodes the MCU rows above its band that it begins with. So K such pictures
// spread over N cores take at least K x (D + S + E + J) / N, which it prints for
// K = 3 on CORES cores beside 0.6 x (D + E).
// Usage: band_cost ROUNDS CORES FILE.jpg...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec_objects.h"
#include "codec/file_source_mgr.h"
#include "codec/scan_entries.h"
#include "codec/stripe_join.h"
#include "compressor.h"
#include "platform/file_io.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double ms_since(bench_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A handle to the file, closed with the holder.
struct open_file {
  platform_file file;
  explicit open_file(const char* path) : file(open_for_reading(path)) {}
  ~open_file() { close_file(file); }
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
};

struct costs {
  double decode, scan, encode, join_read;
};

// One run of each stage on the picture in `path`; false when it cannot be opened or
// scanned.
bool measure_once(const char* path, std::vector<unsigned char>* pixels, costs* c) {
  const open_file in(path), second(path);
  if (in.file == invalid_platform_file || second.file == invalid_platform_file) return false;
  const std::uint64_t size = file_size(in.file);
  decompressor d;
  file_source_mgr source;
  init_file_source(&d.cinfo, &source, in.file, size);
  jpeg_read_header(&d.cinfo, TRUE);
  scan_layout layout;
  if (!init_scan_layout(&d.cinfo, &layout)) return false;
  const std::uint64_t scan_start = file_source_offset(&d.cinfo);
  const std::uint32_t width = d.cinfo.image_width, height = d.cinfo.image_height;
  const std::size_t row_bytes = std::size_t{width} * 3;
  pixels->resize(row_bytes * height);

  bench_clock::time_point start = bench_clock::now();
  jpeg_start_decompress(&d.cinfo);
  while (d.cinfo.output_scanline < height) {
    JSAMPROW row = pixels->data() + std::size_t{d.cinfo.output_scanline} * row_bytes;
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  c->decode = ms_since(start);

  const int parts = 8;
  start = bench_clock::now();
  scan_data data = {second.file, scan_start, std::uint32_t(size - scan_start)};
  data.size = find_scan_end(data);
  std::vector<scan_part> found(parts);
  for (int k = 0; k < parts; ++k) scan_part_of(layout, data, k, parts, &found[k]);
  std::vector<scan_entry> entries;
  const bool joined = join_scan_parts(layout, data, found, &entries);
  c->scan = ms_since(start);
  if (!joined) return false;

  start = bench_clock::now();
  stripe_destination_mgr encoded;
  compressor e;
  encode_canvas_rows(&e.cinfo, open_stripe_destination(&encoded), pixels->data(), width, 0, height);
  c->encode = ms_since(start);

  start = bench_clock::now();
  const bool read = read_stripe(&encoded);
  c->join_read = ms_since(start);
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  const int first = 3;
  const int rounds = argc > first ? std::atoi(argv[1]) : 0, cores = argc > first ? std::atoi(argv[2]) : 0;
  if (rounds < 1 || cores < 1) {
    std::fprintf(stderr, "usage: band_cost ROUNDS CORES FILE.jpg...\n");
    return 2;
  }
  std::printf("medians of %d rounds, ms; bands = (D + S + E + J) / (D + E)\n", rounds);
  std::printf("%-28s %8s %8s %8s %8s %8s %12s %10s\n", "file", "D", "S", "E", "J", "bands", "3 on N, ms",
              "0.6(D+E)");
  std::vector<unsigned char> pixels;
  for (int f = first; f < argc; ++f) {
    std::vector<double> decode, scan, encode, join_read;
    for (int r = 0; r < rounds; ++r) {
      costs c;
      bool measured = false;
      try {
        measured = measure_once(argv[f], &pixels, &c);
      } catch (...) {
        // The library's error, thrown by the holders' error managers.
      }
      if (!measured) {
        std::fprintf(stderr, "%s: not a JPEG of one baseline scan that bands can decode\n", argv[f]);
        return 1;
      }
      decode.push_back(c.decode);
      scan.push_back(c.scan);
      encode.push_back(c.encode);
      join_read.push_back(c.join_read);
    }
    const double d = median(decode), s = median(scan), e = median(encode), j = median(join_read);
    std::string name = argv[f];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-28s %8.1f %8.1f %8.1f %8.1f %8.2f %12.1f %10.1f\n", name.c_str(), d, s, e, j,
                (d + s + e + j) / (d + e), 3 * (d + s + e + j) / cores, 0.6 * (d + e));
  }
  return 0;
}
