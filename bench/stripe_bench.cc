// How much faster a canvas is encoded in stripes on K threads and joined than by one
// compressor: a 6000x4000 canvas of photo-like rows, encoded into memory whole and
// in K stripes (each encoded and read on a thread of its own, then joined on the
// calling thread), for K of 1, 2, 4 and 8, and again with a coarse grain added. The arms take turns in each round, in
// reversed order every other round, and the medians of the rounds are printed: the
// whole canvas, the stripes with their join, their ratio, the longest read of a
// stripe (on its thread, within the stripes' time) and the join alone. Every
// joined output is checked against the whole canvas's, byte for byte.
// Usage: stripe_bench [ROUNDS (default 7)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "codec/stripe_join.h"
#include "compressor.h"
#include "jpeg_fixture.h"

namespace {

const std::uint32_t canvas_width = 6000, canvas_height = 4000;
const int thread_counts[] = {1, 2, 4, 8};

using bench_clock = std::chrono::steady_clock;

double ms_since(bench_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

// The outputs go to memory, through the stripes' own manager, each into a buffer
// that stays from one round to the next, as a file's blocks would, so that neither
// arm pays for growing it.
stripe_destination_mgr whole_output, joined_output;

std::vector<JOCTET> written(const stripe_destination_mgr& d) {
  return std::vector<JOCTET>(d.bytes.begin(), d.bytes.begin() + std::ptrdiff_t(d.size));
}

std::vector<JOCTET> encode_whole(const std::vector<unsigned char>& pixels, double* ms) {
  const bench_clock::time_point start = bench_clock::now();
  compressor c;
  encode_canvas_rows(&c.cinfo, open_stripe_destination(&whole_output), pixels.data(), canvas_width, 0,
                     canvas_height);
  *ms = ms_since(start);
  return written(whole_output);
}

// The times of one run in stripes: all of it, the longest read of a stripe, and the join.
struct stripes_time {
  double all, read, join;
};

std::vector<JOCTET> encode_in_stripes(const std::vector<unsigned char>& pixels, int threads, stripes_time* t) {
  const bench_clock::time_point start = bench_clock::now();
  compressor probe;
  set_output_format(&probe.cinfo, canvas_width, canvas_height);
  const std::uint32_t unit = stripe_row_unit(&probe.cinfo);
  const std::uint32_t rows = (canvas_height / unit + std::uint32_t(threads) - 1) / std::uint32_t(threads) * unit;
  std::vector<std::uint32_t> ends;
  for (std::uint32_t at = rows; at < canvas_height; at += rows) ends.push_back(at);
  ends.push_back(canvas_height);
  std::vector<stripe_destination_mgr> stripes(ends.size());
  std::vector<char> read(ends.size());
  std::vector<double> read_ms(ends.size());
  std::vector<std::thread> running;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    running.emplace_back([&, k] {
      compressor c;
      encode_canvas_rows(&c.cinfo, open_stripe_destination(&stripes[k]), pixels.data(), canvas_width,
                         k == 0 ? 0 : ends[k - 1], ends[k]);
      const bench_clock::time_point read_start = bench_clock::now();
      read[k] = read_stripe(&stripes[k]);
      read_ms[k] = ms_since(read_start);
    });
  }
  for (std::thread& r : running) r.join();
  if (std::count(read.begin(), read.end(), 0) != 0) {
    std::fprintf(stderr, "a stripe could not be read\n");
    std::exit(1);
  }
  const bench_clock::time_point join_start = bench_clock::now();
  compressor c;
  c.cinfo.dest = open_stripe_destination(&joined_output);
  if (!join_stripes(&c.cinfo, stripes.data(), stripes.size())) {
    std::fprintf(stderr, "the stripes were not joined\n");
    std::exit(1);
  }
  t->join = ms_since(join_start);
  t->read = *std::max_element(read_ms.begin(), read_ms.end());
  t->all = ms_since(start);
  return written(joined_output);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs the arms on `pixels`, round after round, and prints the medians; false when
// a joined output differs from the whole canvas's.
bool compare(const char* title, const std::vector<unsigned char>& pixels, int rounds) {
  const int arms = int(std::size(thread_counts));
  std::vector<std::vector<double>> whole(arms), all(arms), read(arms), join(arms);
  std::size_t output_size = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < arms; ++i) {
      const int arm = round % 2 ? arms - 1 - i : i;
      // Each arm is a pair, in turn: the whole canvas and then the stripes, or the other way round.
      double whole_ms;
      stripes_time t;
      std::vector<JOCTET> a, b;
      if (round % 2) {
        b = encode_in_stripes(pixels, thread_counts[arm], &t);
        a = encode_whole(pixels, &whole_ms);
      } else {
        a = encode_whole(pixels, &whole_ms);
        b = encode_in_stripes(pixels, thread_counts[arm], &t);
      }
      if (a != b) {
        std::fprintf(stderr, "the joined stripes differ from the whole canvas (%d threads)\n", thread_counts[arm]);
        return false;
      }
      output_size = a.size();
      whole[arm].push_back(whole_ms);
      all[arm].push_back(t.all);
      read[arm].push_back(t.read);
      join[arm].push_back(t.join);
    }
  }
  std::printf("%s, canvas %ux%u, output %zu bytes, medians of %d rounds\n", title, canvas_width, canvas_height,
              output_size, rounds);
  std::printf("%8s %10s %12s %8s %8s %8s\n", "threads", "whole ms", "stripes ms", "ratio", "read ms", "join ms");
  for (int arm = 0; arm < arms; ++arm) {
    const double w = median(whole[arm]), s = median(all[arm]);
    std::printf("%8d %10.1f %12.1f %8.2f %8.1f %8.2f\n", thread_counts[arm], w, s, s / w, median(read[arm]),
                median(join[arm]));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<unsigned char> pixels = fixture_pixels({.width = canvas_width, .height = canvas_height});
  if (!compare("photo-like", pixels, rounds)) return 1;
  // The same with a coarse grain, as a detailed photograph has: about three times the data.
  std::uint32_t state = 2463534242u;
  for (unsigned char& v : pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    v = static_cast<unsigned char>(std::clamp(int(v) + int(state >> 27) - 16, 0, 255));
  }
  return compare("photo-like with grain", pixels, rounds) ? 0 : 1;
}
