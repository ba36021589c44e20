// The centering pass, spread over the cores.
//
// Three records, each with one job, and the worker loop that uses them:
//   - the name order (driver/name_order.h) says which files may start: a file that
//     touches a name an earlier file touches waits until that file is done;
//   - the memory pool (driver/memory_pool.h) says which files may hold their memory
//     at once, and is the one place that decides a file must run alone;
//   - the ordered lines (driver/ordered_lines.h) keep each file's text until every
//     file before it has its own, for the main thread to print in argument order.
// One worker runs per usable core. A worker takes, under the pass lock, the next
// ready file from the name order, and lets go of the lock; it enters the pool and
// drives the file's stages (centering/center_file.h): it opens the picture, checks
// the output's rules, asks the pool once for all the file will hold, waiting there if
// need be while holding nothing of the pool, copies the rows and commits the output.
// The worker then leaves the pool, giving the memory back, and under the pass lock
// again records the output in the ledger, marks the file done in the name order and
// hands its text to the ordered lines. The main thread meanwhile prints what the
// ordered lines let it take. On one core, or for one file,
// the calling thread centres the files one after another through the same steps and
// prints each file's text as it is done.
//
// The locks: the pass lock guards the name order, the ledger's written outputs and
// the count of files done; the pool and the ordered lines have a lock each. A worker
// holds the pass lock only around its bookkeeping and takes the lines' lock inside
// it, never the other way round; it takes the pool's lock holding no other, and the
// platform's lock of the outputs under way (platform/stop.h) holding none. The main
// thread takes the lines' lock, then the console lock, and prints holding only the
// latter. A stop takes the platform's lock for good, then the lines' lock and the
// console lock, each tried for half a second at most since a console that takes no
// text may hold a print: the process must end. Its own print is given half a second
// too, on a thread of its own. So no lock is ever waited for by one who holds a lock
// its holder waits for, and nothing can deadlock.
#include "driver/centering_pass.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "centering/center_file.h"
#include "centering/header_stage.h"
#include "centering/memory_gate.h"
#include "centering/output_rules.h"
#include "codec/output_name.h"
#include "driver/memory_pool.h"
#include "driver/name_order.h"
#include "driver/ordered_lines.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/stop.h"
#include "platform/threads.h"

namespace {

// One argument of the pass.
struct pass_file {
  const char* path;
  bool exact;  // the argument names what the user gave
  // A missing input has a key too: an earlier file may create it.
  name_key input;
  bool input_existed;              // when the pass began
  name_key input_now;              // looked up again as it starts, if it was missing
  std::optional<std::string> output_name;  // none when the path has none
  std::optional<name_key> output;
  center_result result;
};

struct pass_record {
  std::uint32_t canvas_width, canvas_height;
  std::vector<pass_file> files;
  std::vector<std::uint64_t> sizes;  // of the inputs when the pass began: the larger, the longer their work
  std::uint64_t size_not_done = 0;   // of the files not done, guarded by `lock`
  int window = 1;                    // how many of the first ready files a worker chooses among
  int workers = 1;  // the cores the pass may run on
  // The cores no file's worker will need again, less those a decoder's thread holds:
  // a worker per file not yet done, up to the workers.
  std::atomic<int> spare_cores{0};
  int in_bands = 0;  // files decoding in bands, guarded by `lock`
  // The outputs written so far, guarded by `lock`.
  output_ledger ledger;
  // The pass lock, and what it guards besides.
  std::mutex lock;
  std::condition_variable changed;
  name_order order;
  int finished = 0;
  memory_pool pool;
  ordered_lines lines;
};

// Whether `done` turns true within half a second. Looked at again and again rather
// than waited for with a time limit, which the thread checker does not follow.
template <typename Done>
bool within_half_a_second(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The text a stop prints, and whether it is written.
struct stop_text {
  std::string text;
  std::atomic<bool> written{false};
};

// Runs on the thread that takes the stop, once no output can take its name any more.
// Each lock is tried for half a second in all, then gone without: the process must
// end. The text is written on a thread of its own, and let go of after half a second
// too: a console that takes nothing (a pipe nobody reads, a paused terminal, a
// standard output whose last write never returned) holds that thread, not the stop.
// False when a console write is let go of, the main thread's or its own.
bool print_at_stop(void* context) {
  ordered_lines* lines = static_cast<ordered_lines*>(context);
  if (!within_half_a_second([&] { return lines->lock.try_lock(); }) ||
      !within_half_a_second([&] { return lines->console.try_lock(); }))
    return false;
  // Never freed, nor are the locks given back: the process ends right after, and the
  // writing thread may outlive this call.
  stop_text* told = new stop_text;
  told->text = told_at_stop(*lines, argument_in_place);
  try {
    std::thread([told] {
      print_text_at_stop(told->text);
      told->written.store(true);
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to write on: nothing is told, and the output is let go of
  }
  return within_half_a_second([&] { return told->written.load(); });
}

// Keeps the lines told at a stop while the pass runs. Whatever the pass printed is
// written out before a stop stops telling it: a stop after the pass, until the
// closing prompt, would otherwise end the process with the lines still buffered.
struct report_while_running {
  explicit report_while_running(ordered_lines* lines) { report_on_stop(print_at_stop, lines); }
  ~report_while_running() {
    flush_text();
    report_on_stop(nullptr, nullptr);
  }
  report_while_running(const report_while_running&) = delete;
  report_while_running& operator=(const report_while_running&) = delete;
};

// Every name looked up before the first output is written, so that names which
// lead to the same file have the same key throughout the pass.
void prepare(pass_record* pass, const program_arguments& args) {
  const int count = int(args.paths.size());
  pass->files.resize(count);
  pass->sizes.assign(count, 0);
  std::vector<std::vector<name_key>> names(count);
  std::vector<const char*> paths;
  for (int i = 0; i < count; ++i) {
    pass_file& f = pass->files[i];
    f.path = args.paths[i].c_str();
    paths.push_back(f.path);
    f.exact = args.exact[i];
    f.input_existed = false;
    // One that is not exact is never looked at: it touches no name of the run.
    if (!f.exact) continue;
    f.input = key_of(f.path);
    file_identity id;
    f.input_existed = look_at(f.path, &id) != path_missing;
    try {
      f.output_name = make_output_name(f.path);
    } catch (int) {
      // A path with no output name: its file fails once its header is read.
    }
    if (f.output_name) f.output = key_of(f.output_name->c_str());
    pass->sizes[i] = size_of(f.path);
    pass->size_not_done += pass->sizes[i];
    names[i].push_back(f.input);
    if (f.output) names[i].push_back(*f.output);
  }
  order_by_names(&pass->order, names);
  pass->spare_cores = std::max(0, pass->workers - count);
  init_lines(&pass->lines, paths);
}

// As a file starts, under the pass lock: whether the pass wrote its output for
// another input file. The input is looked at again here: one that was missing when
// the pass began may have been written since by an earlier file, all of which are
// done.
bool starts_written_for_other_input(pass_record* pass, pass_file* f) {
  f->input_now = f->input_existed || !f->exact ? f->input : key_of(f->path);
  return f->output && written_for_other_input(pass->ledger, *f->output, f->input_now);
}

// The cores file `i`'s decoding in bands holds beside its worker as it begins, given
// back as it ends: its share of those spare now, among the files not done that hold
// none, and none unless two, since one is what a decoder's thread beside the encoder
// takes. A file larger than the others not done together outlasts them: one is
// enough for it, and its bands are planned for a thread on every core, which they
// take as those files end. A file counts at most the bytes of its picture's pixels,
// `picture_bytes`, from its header: what follows a picture (a phone's video) is not
// its work.
struct band_cores {
  pass_record* pass;
  int count = 0;
  int most = 0;  // the threads its bands are planned for

  band_cores(pass_record* p, int i, std::uint64_t picture_bytes) : pass(p) {
    std::lock_guard<std::mutex> hold(pass->lock);
    const int sharing = int(pass->files.size()) - pass->finished - pass->in_bands;
    int spare = pass->spare_cores.load();
    const int share = sharing > 1 ? (spare + sharing - 1) / sharing : spare;
    const std::uint64_t others = pass->size_not_done - pass->sizes[i];
    const bool outlasts = std::min(pass->sizes[i], picture_bytes) > others;
    const int least = outlasts ? 1 : 2;
    while (share >= least && spare >= least) {
      const int take = std::min(share, spare);
      if (pass->spare_cores.compare_exchange_weak(spare, spare - take)) {
        count = take;
        most = outlasts ? pass->workers - 1 : take;
        ++pass->in_bands;
        break;
      }
    }
  }
  ~band_cores() { give_back(); }
  band_cores(const band_cores&) = delete;
  band_cores& operator=(const band_cores&) = delete;

  void give_back() {
    if (count == 0) return;
    std::lock_guard<std::mutex> hold(pass->lock);
    pass->spare_cores += count;
    --pass->in_bands;
    count = 0;
  }
};

// File `i`'s stages (centering/center_file.h), the pool asked once the output's
// rules allow it, for the memory the decoder and the encoder will hold; the file's
// one catch-all. Everything the file held is released as it returns.
void center_in_stages(pass_record* pass, int i, bool written_for_other, pool_share* share) {
  pass_file* f = &pass->files[i];
  center_work work(f->path, pass->canvas_width, pass->canvas_height, i);
  try {
    if (!open_picture(&work)) return;
    check_output(&work, f->output_name ? &*f->output_name : nullptr, written_for_other);
    if (!ask_memory_pool(&pass->pool, work.need, share)) throw std::bad_alloc();
    const jpeg_decompress_struct& header = work.in.cinfo;
    band_cores cores(pass, i, std::uint64_t{header.image_width} * header.image_height * 3);
    band_plan plan;
    const bool in_bands = cores.count >= 1 && plan_band_copy(&work, cores.count, cores.most, &plan) &&
                          widen_memory_share(&pass->pool, band_copy_bytes(work, plan), share);
    if (!in_bands) cores.give_back();
    copy_rows(&work, &pass->spare_cores, in_bands ? &plan : nullptr);
    commit_output(&work);
    f->result.lines = std::move(work.centered);
    f->result.centered = true;
  } catch (...) {
    f->result.lines = std::move(work.failed);
  }
}

// Centres file `i` with no lock held, inside the memory pool from before its header
// is read until it holds nothing.
void center(pass_record* pass, int i, bool written_for_other) {
  pass_file* f = &pass->files[i];
  f->result = center_result();
  if (!f->exact) {
    f->result.lines = failure_line(f->path);
    return;
  }
  pool_share share;
  enter_memory_pool(&pass->pool, &share);
  center_in_stages(pass, i, written_for_other, &share);
  leave_memory_pool(&pass->pool, &share);
}

// File `i` is done, under the pass lock.
void finish(pass_record* pass, int i) {
  pass_file* f = &pass->files[i];
  if (f->result.centered && f->output) record_written(&pass->ledger, *f->output, f->input_now);
  mark_done(&pass->order, i);
  pass->size_not_done -= pass->sizes[i];
  ++pass->finished;
  if (int(pass->files.size()) - pass->finished < pass->workers) ++pass->spare_cores;
  hand_in(&pass->lines, i, std::move(f->result.lines));
}

void work(void* context) {
  pass_record* pass = static_cast<pass_record*>(context);
  std::unique_lock<std::mutex> hold(pass->lock);
  for (;;) {
    int i = -1;
    pass->changed.wait(hold, [&] {
      i = take_next(&pass->order, pass->sizes, pass->window);
      return i >= 0 || pass->finished == int(pass->files.size());
    });
    if (i < 0) return;
    const bool written_for_other = starts_written_for_other_input(pass, &pass->files[i]);
    hold.unlock();
    center(pass, i, written_for_other);
    hold.lock();
    finish(pass, i);
    pass->changed.notify_all();
  }
}

// Prints what the ordered lines let it take; false once every file's text is printed.
bool print_next(ordered_lines* lines) {
  std::string text;
  std::unique_lock<std::mutex> console;
  if (!take_in_order(lines, &text, &console)) return false;
  print_text(text);
  return true;
}

void print_in_order(void* context) {
  pass_record* pass = static_cast<pass_record*>(context);
  while (print_next(&pass->lines)) {
  }
}

}  // namespace

void run_centering_pass(const program_arguments& args, std::uint32_t canvas_width, std::uint32_t canvas_height,
                        int workers) {
  pass_record pass;
  pass.canvas_width = canvas_width;
  pass.canvas_height = canvas_height;
  pass.pool.free_now = memory_free_now;
  pass.pool.claims_group = true;
  pass.pool.can_be_had = memory_can_be_had;
  pass.workers = workers;
  prepare(&pass, args);
  const int count = int(pass.files.size());
  const report_while_running report(&pass.lines);
  if (workers <= 1 || count <= 1) {
    // Every file alone: the pool judges each by what the process can have then.
    for (int i = 0; i < count; ++i) {
      const bool written_for_other = starts_written_for_other_input(&pass, &pass.files[i]);
      center(&pass, i, written_for_other);
      finish(&pass, i);
      print_next(&pass.lines);
    }
    return;
  }
  pass.window = 2 * workers;
  run_on_threads(workers < count ? workers : count, work, print_in_order, &pass);
}
