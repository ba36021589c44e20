// How the tool's per-file work compares with the floor: the same library calls done
// the leanest way, rows streamed straight from the decoder into the encoder, with
// buffers that are already allocated and warm. Each case runs
// the tool and the floor side by side in one process and reports tool/floor.
// Usage: center_bench [Google Benchmark options]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "centering/center_file.h"
#include "codec/jpeg.h"
#include "jpeg_fixture.h"
#include "photo_batch.h"
#include "platform/memory.h"

namespace {

struct picture {
  std::string path;
  unsigned width, height;
};

// The floor finds each picture's offset as (canvas - picture) / 2 in unsigned arithmetic, so every
// picture in a batch must be no wider and no taller than the canvas.
struct batch {
  std::vector<picture> pictures;
  unsigned canvas_width = 0, canvas_height = 0;
};

std::string folder;

picture make_picture(unsigned width, unsigned height, unsigned seed) {
  // The path is built from the size alone, so a second picture of the same size written into the
  // folder replaces the first one's file.
  picture p{folder + "/p" + std::to_string(width) + "x" + std::to_string(height) + ".jpg", width, height};
  write_fixture(p.path, {.width = width, .height = height, .quality = photo_batch_quality, .seed = seed});
  return p;
}

// The margin is added to both sides' total, not to each side: p2 with 200 gives a 1932x1355 canvas
// with the picture 100 pixels in from each edge.
batch single(const picture& p, unsigned margin) {
  return {{p}, p.width + margin, p.height + margin};
}

// Buffers the floor allocates once, large enough for every file of every case, and
// touches before timing starts.
struct warm_buffers {
  std::vector<unsigned char> file, row, out;
};
warm_buffers warm;

// Grows only and never shrinks, so one buffer sized for the largest case serves every smaller one;
// assigning zeros writes every byte, which makes the pages resident before timing.
void warm_up(std::vector<unsigned char>* v, std::size_t size) {
  if (v->size() < size) v->assign(size, 0);
}

// Takes the size from the end offset, then reads in a loop because one read may return fewer bytes
// than asked.
void read_into(const std::string& path, std::vector<unsigned char>* buffer, std::size_t* size) {
  int fd = open(path.c_str(), O_RDONLY);
  off_t n = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  warm_up(buffer, static_cast<std::size_t>(n));
  *size = static_cast<std::size_t>(n);
  for (std::size_t done = 0; done < *size;) done += static_cast<std::size_t>(read(fd, buffer->data() + done, *size - done));
  close(fd);
}

// The floor streams: each picture row is decoded into the middle of one white canvas
// row, which goes straight to the encoder, and the stream into a warm memory block.
void floor_center(const picture& p, unsigned cw, unsigned ch) {
  std::size_t file_size = 0;
  read_into(p.path, &warm.file, &file_size);
  jpeg_error_mgr jerr;
  jpeg_decompress_struct d;
  d.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, warm.file.data(), static_cast<unsigned long>(file_size));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  jpeg_compress_struct c;
  // One error manager serves both the decoder and the encoder.
  c.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&c);
  unsigned char* out = warm.out.data();
  // jpeg_mem_dest uses the buffer passed in when its size is non-zero, and replaces `out` with a
  // larger allocation if the stream outgrows it, which is what the check after finishing detects.
  unsigned long out_size = warm.out.size();
  jpeg_mem_dest(&c, &out, &out_size);
  c.image_width = cw;
  c.image_height = ch;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 60, FALSE);
  jpeg_start_compress(&c, TRUE);
  const std::size_t canvas_row = std::size_t{cw} * 3;
  // With an odd margin the extra pixel goes right or below: 1732 on a 1733-wide canvas gives x0 =
  // 0.
  const std::size_t x0 = (cw - p.width) / 2, y0 = (ch - p.height) / 2;
  JSAMPROW row = warm.row.data();
  // The decoder writes each picture row straight into the canvas row at x0, so the white margins
  // on either side are filled once and never rewritten; this assumes three output components.
  JSAMPROW picture_row = row + x0 * 3;
  std::memset(row, 255, canvas_row);
  for (std::size_t r = 0; r < y0; ++r) jpeg_write_scanlines(&c, &row, 1);
  while (d.output_scanline < d.output_height) {
    jpeg_read_scanlines(&d, &picture_row, 1);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  // The middle of the row still holds the last picture row, so it is whitened again before the
  // bottom margin.
  std::memset(row, 255, canvas_row);
  while (c.next_scanline < ch) jpeg_write_scanlines(&c, &row, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  if (out != warm.out.data()) std::abort();  // the warm buffer was too small
  // Replaces the four characters of ".jpg" with "-center.jpg".
  std::string out_path = p.path.substr(0, p.path.size() - 4) + "-center.jpg";
  int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  for (std::size_t done = 0; done < out_size;) done += static_cast<std::size_t>(write(fd, out + done, out_size - done));
  close(fd);
}

void run_floor(benchmark::State& state, const batch* b) {
  warm_up(&warm.row, std::size_t{b->canvas_width} * 3);
  // Room for the uncompressed canvas plus 1 MiB, so the compressed stream never outgrows it.
  warm_up(&warm.out, std::size_t{b->canvas_width} * b->canvas_height * 3 + (1 << 20));
  for (const picture& p : b->pictures) floor_center(p, b->canvas_width, b->canvas_height);  // and the page cache
  for (auto _ : state)
    for (const picture& p : b->pictures) floor_center(p, b->canvas_width, b->canvas_height);
}

void run_center_file(benchmark::State& state, const batch* b) {
  center_result result;
  for (auto _ : state)
    for (const picture& p : b->pictures) center_file(p.path.c_str(), b->canvas_width, b->canvas_height, &result);
}

// The whole program, both passes, as a user starts it.
void run_executable(benchmark::State& state, const batch* b) {
  // execv needs a null-terminated argument list; it is built once, outside the timed loop.
  std::vector<char*> argv{const_cast<char*>(PENDROLO_EXE)};
  for (const picture& p : b->pictures) argv.push_back(const_cast<char*>(p.path.c_str()));
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      // The child's stdin and stdout go to /dev/null and stderr is left as is; waiting for each
      // child makes every iteration time a whole run of the program.
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
  }
}

// Collects each case's time so the ratios can be printed after the usual table.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  // Keeps plain runs and median aggregates, keyed like "floor/3"; a later entry with the same key
  // replaces an earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.aggregate_name.empty() || run.aggregate_name == "median")
        times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  keep_freed_memory_for_reuse();
  if (!std::freopen("/dev/null", "w", stdout)) return 1;  // center_file's lines
  char scratch[] = "/tmp/pendrolo-bench-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  folder = scratch;

  std::fprintf(stderr, "making the pictures in %s\n", scratch);
  picture p2 = make_picture(1732, 1155, 1), p12 = make_picture(4242, 2828, 2), p24 = make_picture(6000, 4000, 3);
  // Static, so the pointers handed to RegisterBenchmark stay valid while the benchmarks run; the
  // case index becomes the Arg, which is the key the ratios look up.
  static const batch cases[] = {single(p2, 0), single(p2, 200), single(p12, 0), single(p12, 400),
                                single(p24, 0), single(p24, 600)};
  static const char* names[] = {"2MP", "2MP+margins", "12MP", "12MP+margins", "24MP", "24MP+margins"};
  static batch mixed;
  unsigned seed = 10;
  // The mixed canvas takes the largest width and height separately, 4032x4032 here, so each
  // picture fits whether landscape or portrait.
  for (const auto& s : photo_batch_sizes) {
    mixed.pictures.push_back(make_picture(s[0], s[1], seed++));
    mixed.canvas_width = std::max(mixed.canvas_width, s[0]);
    mixed.canvas_height = std::max(mixed.canvas_height, s[1]);
  }

  std::vector<std::string> labels;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    benchmark::RegisterBenchmark("center_file", run_center_file, &cases[i])->Arg(static_cast<int64_t>(i))->UseRealTime();
    benchmark::RegisterBenchmark("floor", run_floor, &cases[i])->Arg(static_cast<int64_t>(i))->UseRealTime();
    labels.push_back(names[i]);
  }
  // Arg 99 keeps the mixed batch's keys apart from the case indices 0 to 5.
  benchmark::RegisterBenchmark("center_file", run_center_file, &mixed)->Arg(99)->UseRealTime();
  benchmark::RegisterBenchmark("floor", run_floor, &mixed)->Arg(99)->UseRealTime();
  benchmark::RegisterBenchmark("pendrolo", run_executable, &mixed)->Arg(99)->UseRealTime();

  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto ratio = [&](const std::string& tool, const std::string& arg) {
    // A case filtered out by the benchmark options has no entry, so operator[] yields 0 and the
    // ratio prints as 0 instead of dividing by zero.
    double t = reporter.times[tool + "/" + arg], f = reporter.times["floor/" + arg];
    return f > 0 ? t / f : 0.0;
  };
  std::fprintf(stderr, "\n%-34s %s\n", "case", "tool/floor");
  for (std::size_t i = 0; i < labels.size(); ++i)
    std::fprintf(stderr, "%-34s %.3f\n", ("center_file " + labels[i]).c_str(), ratio("center_file", std::to_string(i)));
  std::fprintf(stderr, "%-34s %.3f\n", "center_file batch of 12 (2-12 MP)", ratio("center_file", "99"));
  std::fprintf(stderr, "%-34s %.3f\n", "pendrolo batch of 12, both passes", ratio("pendrolo", "99"));
  // Removes the pictures together with the "-center" outputs written beside them.
  std::filesystem::remove_all(scratch);
  return 0;
}
