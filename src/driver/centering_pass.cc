#include "driver/centering_pass.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "centering/center_file.h"
#include "codec/output_name.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace {

// An output written by the pass, and the input file it was written for.
struct written_output {
  name_key output;
  file_identity input;
};

// One argument of the pass.
struct pass_file {
  const char* path;
  // A missing input has a key too: an earlier file may create it.
  name_key input;
  std::optional<name_key> output;  // none when the path has no output name
  // The latest earlier file that touches each of its names; those wait for theirs,
  // so every earlier file on a common name is done before this one starts.
  std::vector<int> after;
  enum { waiting, running, done } state;
  bool alone;        // to be centred with no other file in flight
  bool had_company;  // another file was in flight while it was centred
  std::uint64_t reserved;
  center_result result;
};

struct pass_record {
  std::uint32_t canvas_width, canvas_height;
  std::vector<file_identity> inputs;  // sorted; fixed for the pass
  std::vector<pass_file> files;
  // Everything below is guarded by `lock`, once there are workers.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<written_output> written;
  int running = 0, finished = 0, printed = 0;
  std::uint64_t reserved = 0;  // admitted to the files in flight
  std::uint64_t budget = 0;    // what the files in flight may hold together
};

void look_up(pass_file* f) {
  f->input = key_of(f->path);
  try {
    f->output = key_of(make_output_name(f->path).c_str());
  } catch (int) {
    // center_file reports the path that has no output name.
  }
}

// Only an input that was there when the pass began has an identity to compare.
bool input_was_there(const pass_file& f) { return f.input.last.empty(); }

struct key_order {
  bool operator()(const name_key& a, const name_key& b) const {
    return std::tie(a.id.device, a.id.inode, a.last) < std::tie(b.id.device, b.id.inode, b.last);
  }
};

// Every name looked up before the first output is written, so that names which
// lead to the same file have the same key throughout the pass.
void prepare(pass_record* pass, char* const* paths, int count) {
  pass->files.resize(count);
  std::map<name_key, int, key_order> last_user;
  for (int i = 0; i < count; ++i) {
    pass_file& f = pass->files[i];
    f.path = paths[i];
    f.state = pass_file::waiting;
    f.alone = f.had_company = false;
    f.reserved = 0;
    look_up(&f);
    if (input_was_there(f)) pass->inputs.push_back(f.input.id);
    for (const name_key* name : {&f.input, f.output ? &*f.output : nullptr}) {
      if (!name) continue;
      auto [user, first] = last_user.try_emplace(*name, i);
      // An output name that leads to the file's own input is its own business.
      if (first || user->second == i) continue;
      if (f.after.empty() || f.after.back() != user->second) f.after.push_back(user->second);
      user->second = i;
    }
  }
  std::sort(pass->inputs.begin(), pass->inputs.end());
}

bool written_for_other_input(const pass_record& pass, const pass_file& f) {
  if (!f.output || !input_was_there(f)) return false;
  for (const written_output& w : pass.written)
    if (w.output == *f.output && !(w.input == f.input.id)) return true;
  return false;
}

void center(pass_record* pass, pass_file* f, bool written_for_other, memory_gate* gate) {
  const center_context context = {{pass->inputs, written_for_other}, gate};
  f->result = center_result();
  center_file(f->path, pass->canvas_width, pass->canvas_height, context, &f->result);
}

void record_output(pass_record* pass, const pass_file& f) {
  if (f.result.centered && f.output && input_was_there(f)) pass->written.push_back({*f.output, f.input.id});
}

// The gate of a worker: a file is admitted while the files in flight together stay
// within the budget; when it does not fit beside them it waits for them, and once
// no other file holds memory it is admitted exactly when it would be on one core.
struct worker_gate {
  memory_gate pub;
  pass_record* pass;
  pass_file* file;
};

bool admit_beside_others(memory_gate* gate, std::uint64_t bytes) {
  worker_gate* g = reinterpret_cast<worker_gate*>(gate);
  pass_record* pass = g->pass;
  std::unique_lock<std::mutex> hold(pass->lock);
  for (;;) {
    bool alone = pass->reserved == 0;
    if ((alone && bytes <= obtainable_memory()) || (!alone && pass->reserved + bytes <= pass->budget)) {
      pass->reserved += bytes;
      g->file->reserved = bytes;
      return true;
    }
    if (alone) return false;
    pass->changed.wait(hold);
  }
}

// The next file a worker may take: the first waiting file whose earlier files on a
// common name are done. A file to be centred alone stops all others from starting.
// Every file before the first unprinted one is done.
int next_file(const pass_record& pass) {
  for (std::size_t i = pass.printed; i < pass.files.size(); ++i) {
    const pass_file& f = pass.files[i];
    if (f.state != pass_file::waiting) continue;
    bool ready = true;
    for (int j : f.after) ready = ready && pass.files[j].state == pass_file::done;
    if (f.alone) return ready && pass.running == 0 ? int(i) : -1;
    if (ready) return int(i);
  }
  return -1;
}

void finish(pass_record* pass, pass_file* f) {
  pass->reserved -= f->reserved;
  f->reserved = 0;
  --pass->running;
  // Memory that ran out beside other files may be there for the file alone.
  if (f->result.out_of_memory && f->had_company && !f->alone) {
    f->state = pass_file::waiting;
    f->alone = true;
    return;
  }
  f->state = pass_file::done;
  ++pass->finished;
  record_output(pass, *f);
  // A file's line goes out once every file before it has printed its own.
  while (pass->printed < int(pass->files.size()) &&
         pass->files[pass->printed].state == pass_file::done) {
    std::fputs(pass->files[pass->printed].result.lines.c_str(), stdout);
    pass->files[pass->printed].result.lines.clear();
    ++pass->printed;
  }
}

void work(void* context) {
  pass_record* pass = static_cast<pass_record*>(context);
  std::unique_lock<std::mutex> hold(pass->lock);
  for (;;) {
    int i = -1;
    pass->changed.wait(hold, [&] {
      i = next_file(*pass);
      return i >= 0 || pass->finished == int(pass->files.size());
    });
    if (i < 0) return;
    pass_file* f = &pass->files[i];
    if (pass->running > 0) {
      f->had_company = true;
      for (std::size_t j = pass->printed; j < pass->files.size(); ++j)
        if (pass->files[j].state == pass_file::running) pass->files[j].had_company = true;
    }
    f->state = pass_file::running;
    ++pass->running;
    const bool written_for_other = written_for_other_input(*pass, *f);
    worker_gate gate = {{admit_beside_others}, pass, f};
    hold.unlock();
    center(pass, f, written_for_other, &gate.pub);
    hold.lock();
    finish(pass, f);
    pass->changed.notify_all();
  }
}

}  // namespace

void run_centering_pass(char* const* paths, int count, std::uint32_t canvas_width,
                        std::uint32_t canvas_height, int workers) {
  pass_record pass;
  pass.canvas_width = canvas_width;
  pass.canvas_height = canvas_height;
  prepare(&pass, paths, count);
  if (workers <= 1 || count <= 1) {
    for (pass_file& f : pass.files) {
      center(&pass, &f, written_for_other_input(pass, f), one_file_at_a_time());
      std::fputs(f.result.lines.c_str(), stdout);
      record_output(&pass, f);
    }
    return;
  }
  pass.budget = obtainable_memory();
  run_on_threads(workers < count ? workers : count, work, &pass);
}
