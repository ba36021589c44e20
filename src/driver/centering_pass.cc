#include "driver/centering_pass.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "centering/center_file.h"
#include "centering/header_stage.h"
#include "codec/output_name.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/temporary_files.h"
#include "platform/threads.h"

namespace {

// One argument of the pass.
struct pass_file {
  const char* path;
  bool exact;          // the argument names what the user gave
  std::uint64_t size;  // of the input when the pass began: the larger, the longer its work
  // A missing input has a key too: an earlier file may create it.
  name_key input;
  bool input_existed;              // when the pass began
  name_key input_now;              // looked up again as it starts, if it was missing
  std::optional<name_key> output;  // none when the path has no output name
  // The earlier files it shares a name with and that are not done yet, and the later
  // files that wait for it: every earlier file on a common name is done before it
  // starts.
  int waiting_for;
  std::vector<int> waiting_on_it;
  enum { waiting, running, done } state;
  bool alone;        // to be centred with no other file in flight
  bool had_company;  // another file was in flight while it was centred
  std::uint64_t reserved;
  center_result result;
};

// The console text of the pass. A file's lines are printed once every file before
// it has printed its own; a stop prints, in argument order, the lines of every file
// done or whose output is in place that were not printed yet, so each picture left
// is listed and none under way is. Its own lock, taken after the pass's and waited
// for by a stop only briefly: a console that takes no text may hold a print.
struct ordered_lines {
  std::mutex lock;
  std::vector<const char*> paths;
  std::vector<std::string> text;  // a done file's lines, until printed
  std::vector<char> done;
  std::unique_ptr<std::atomic<bool>[]> in_place;  // set by the move that names each output
  std::size_t printed = 0;
};

void settle(ordered_lines* lines, int i, std::string text) {
  std::lock_guard<std::mutex> hold(lines->lock);
  lines->text[i] = std::move(text);
  lines->done[i] = 1;
  for (; lines->printed < lines->done.size() && lines->done[lines->printed]; ++lines->printed) {
    print_text(lines->text[lines->printed]);
    lines->text[lines->printed].clear();
  }
}

// Runs on the thread that takes the stop, once no output can take its name any more.
// The lock is tried for half a second, then gone without: the process must end.
// Tried again and again rather than waited for with a time limit, which the thread
// checker does not follow.
void print_at_stop(void* context) {
  ordered_lines* lines = static_cast<ordered_lines*>(context);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!lines->lock.try_lock()) {
    if (std::chrono::steady_clock::now() > give_up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string told;
  for (std::size_t i = lines->printed; i < lines->done.size(); ++i) {
    if (lines->done[i])
      told += lines->text[i];
    else if (lines->in_place[i].load())
      told += centered_line(lines->paths[i]);
  }
  print_text_at_stop(told);
  // The process ends right after: the lock is never given back.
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

struct pass_record {
  std::uint32_t canvas_width, canvas_height;
  std::vector<pass_file> files;
  // Its inputs are fixed for the pass; what it has written is guarded by `lock`.
  output_ledger ledger;
  // Everything below is guarded by `lock`, once there are workers.
  std::mutex lock;
  std::condition_variable changed;
  // The files free to start, in argument order.
  std::set<int> ready;
  int window = 1;  // how many of the first ready files a worker chooses among
  std::vector<int> in_flight;
  int finished = 0;
  ordered_lines lines;
  int gate_waiting = 0;  // files in flight that wait in the memory gate for others to give memory back
  std::uint64_t reserved = 0;  // admitted to the files in flight
  std::uint64_t budget = 0;    // what the files in flight may hold together
};

void look_up(pass_file* f) {
  f->input = key_of(f->path);
  file_identity id;
  f->input_existed = look_at(f->path, &id) != path_missing;
  try {
    f->output = key_of(make_output_name(f->path).c_str());
  } catch (int) {
    // center_file reports the path that has no output name.
  }
}

// Every name looked up before the first output is written, so that names which
// lead to the same file have the same key throughout the pass.
void prepare(pass_record* pass, const program_arguments& args) {
  const int count = int(args.paths.size());
  pass->files.resize(count);
  std::map<name_key, int, key_order> last_user;
  for (int i = 0; i < count; ++i) {
    pass_file& f = pass->files[i];
    f.path = args.paths[i].c_str();
    f.exact = args.exact[i];
    f.waiting_for = 0;
    f.state = pass_file::waiting;
    f.alone = f.had_company = false;
    f.reserved = 0;
    if (!f.exact) {
      // Never looked at: it touches no name of the run.
      f.input = {{0, 0}, f.path};
      f.input_existed = false;
      f.size = 0;
      pass->ready.insert(i);
      continue;
    }
    look_up(&f);
    f.size = size_of(f.path);
    if (f.input_existed) add_input(&pass->ledger, f.input);
    int last_before = -1;
    for (const name_key* name : {&f.input, f.output ? &*f.output : nullptr}) {
      if (!name) continue;
      auto [user, first] = last_user.try_emplace(*name, i);
      // An output name that leads to the file's own input is its own business.
      if (first || user->second == i) continue;
      if (user->second != last_before) {
        pass->files[user->second].waiting_on_it.push_back(i);
        ++f.waiting_for;
        last_before = user->second;
      }
      user->second = i;
    }
    if (f.waiting_for == 0) pass->ready.insert(i);
  }
  close_inputs(&pass->ledger);
}

// As a file starts: whether the pass wrote its output for another input file. The
// input is looked at again here: one that was missing when the pass began may have
// been written since by an earlier file, all of which are done.
bool starts_written_for_other_input(pass_record* pass, pass_file* f) {
  f->input_now = f->input_existed || !f->exact ? f->input : key_of(f->path);
  return f->output && written_for_other_input(pass->ledger, *f->output, f->input_now);
}

void center(pass_record* pass, int i, bool written_for_other, memory_gate* gate) {
  pass_file* f = &pass->files[i];
  const center_context context = {&pass->ledger, written_for_other, &pass->lines.in_place[i], gate};
  f->result = center_result();
  if (!f->exact) {
    f->result.lines = failure_line(f->path);
    return;
  }
  center_file(f->path, pass->canvas_width, pass->canvas_height, context, &f->result);
}

void record_output(pass_record* pass, const pass_file& f) {
  if (f.result.centered && f.output) record_written(&pass->ledger, *f.output, f.input_now);
}

// The gate of a worker: a file is admitted while the files in flight together stay
// within the budget, and waits while they do not and another file in flight can
// still give memory back. Once no other file holds memory it is admitted exactly
// when it would be on one core; when every other file waits too, it gives up, and
// having had company it is centred again alone.
struct worker_gate {
  memory_gate pub;
  pass_record* pass;
  pass_file* file;
};

bool admit_beside_others(memory_gate* gate, std::uint64_t bytes) {
  worker_gate* g = reinterpret_cast<worker_gate*>(gate);
  pass_record* pass = g->pass;
  pass_file* f = g->file;
  std::unique_lock<std::mutex> hold(pass->lock);
  for (;;) {
    // Beside others a file must fit with room to spare: one near the edge is judged
    // alone, by the measure one core uses, so both give the same verdict.
    const bool alone = pass->reserved == f->reserved;
    const std::uint64_t spare = pass->budget / 16 + (std::uint64_t{1} << 20);
    if (alone ? memory_can_be_had(bytes) : pass->reserved + bytes + spare <= pass->budget) {
      pass->reserved += bytes;
      f->reserved += bytes;
      return true;
    }
    if (alone || pass->gate_waiting + 1 >= int(pass->in_flight.size())) return false;
    ++pass->gate_waiting;
    pass->changed.wait(hold);
    --pass->gate_waiting;
  }
}

// The next file a worker may take: of the first few files free to start, in
// argument order, the largest, so the pass does not end on a large file with the
// other cores idle, while the lines still come out close to the pace of the work.
// A file to be centred alone starts once nothing is in flight, and nothing starts
// beside it.
int next_file(pass_record* pass) {
  // A file to be centred alone started with nothing else in flight.
  const bool alone_in_flight = !pass->in_flight.empty() && pass->files[pass->in_flight.front()].alone;
  if (alone_in_flight || pass->ready.empty()) return -1;
  auto first = pass->ready.begin();
  if (pass->files[*first].alone) {
    if (!pass->in_flight.empty()) return -1;
  } else {
    auto it = first;
    for (int seen = 0; seen < pass->window && it != pass->ready.end() && !pass->files[*it].alone; ++seen, ++it)
      if (pass->files[*it].size > pass->files[*first].size) first = it;
  }
  const int i = *first;
  pass->ready.erase(first);
  return i;
}

void start(pass_record* pass, int i) {
  pass_file* f = &pass->files[i];
  if (!pass->in_flight.empty()) {
    f->had_company = true;
    for (int j : pass->in_flight) pass->files[j].had_company = true;
  }
  f->state = pass_file::running;
  pass->in_flight.push_back(i);
}

void finish(pass_record* pass, int i) {
  pass_file* f = &pass->files[i];
  pass->reserved -= f->reserved;
  f->reserved = 0;
  pass->in_flight.erase(std::find(pass->in_flight.begin(), pass->in_flight.end(), i));
  // Memory that ran out beside other files may be there for the file alone.
  if (f->result.out_of_memory && f->had_company && !f->alone) {
    f->state = pass_file::waiting;
    f->alone = true;
    pass->ready.insert(i);
    return;
  }
  f->state = pass_file::done;
  ++pass->finished;
  record_output(pass, *f);
  for (int later : f->waiting_on_it)
    if (--pass->files[later].waiting_for == 0) pass->ready.insert(later);
  settle(&pass->lines, i, std::move(f->result.lines));
}

void work(void* context) {
  pass_record* pass = static_cast<pass_record*>(context);
  std::unique_lock<std::mutex> hold(pass->lock);
  for (;;) {
    int i = -1;
    pass->changed.wait(hold, [&] {
      i = next_file(pass);
      return i >= 0 || pass->finished == int(pass->files.size());
    });
    if (i < 0) return;
    start(pass, i);
    pass_file* f = &pass->files[i];
    const bool written_for_other = starts_written_for_other_input(pass, f);
    worker_gate gate = {{admit_beside_others}, pass, f};
    hold.unlock();
    center(pass, i, written_for_other, &gate.pub);
    hold.lock();
    finish(pass, i);
    pass->changed.notify_all();
  }
}

}  // namespace

void run_centering_pass(const program_arguments& args, std::uint32_t canvas_width, std::uint32_t canvas_height,
                        int workers) {
  pass_record pass;
  pass.canvas_width = canvas_width;
  pass.canvas_height = canvas_height;
  prepare(&pass, args);
  const int count = int(pass.files.size());
  ordered_lines& lines = pass.lines;
  lines.text.resize(count);
  lines.done.resize(count);
  lines.in_place = std::make_unique<std::atomic<bool>[]>(count);
  for (const pass_file& f : pass.files) lines.paths.push_back(f.path);
  const report_while_running report(&lines);
  if (workers <= 1 || count <= 1) {
    for (int i = 0; i < count; ++i) {
      pass_file& f = pass.files[i];
      center(&pass, i, starts_written_for_other_input(&pass, &f), one_file_at_a_time());
      record_output(&pass, f);
      settle(&lines, i, std::move(f.result.lines));
    }
    return;
  }
  pass.budget = memory_for_files();
  pass.window = 2 * workers;
  run_on_threads(workers < count ? workers : count, work, &pass);
}
