// A run ended outright, as End task (TerminateProcess) or a kill ends it, at moments
// its work shows in its folder: it leaves no temporary file, each output it leaves
// is whole, and an earlier output's name holds it or its replacement.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg_fixture.h"
#include "tool_runner.h"

namespace {

using folder_bytes = std::map<std::string, std::vector<unsigned char>>;

// Many small pictures, so that on all cores finished files wait their turn to be
// moved into place while others are written; over earlier outputs, each input's
// name has one of another picture, from an earlier run.
struct batch {
  std::vector<std::string> args;
  folder_bytes inputs, earlier, complete;
  run_progress whole;  // what a complete run read and wrote
};

batch make_batch(bool over_earlier_outputs) {
  batch b;
  scratch_dir whole, before;
  for (unsigned i = 0; i < 120; ++i) {
    b.args.push_back("p" + std::to_string(i) + ".jpg");
    write_fixture(whole / b.args.back(), {.width = 160 + i % 7, .height = 120, .seed = i});
    if (over_earlier_outputs)
      write_fixture(before / b.args.back(), {.width = 150 + i % 5, .height = 110, .seed = 500 + i});
  }
  b.inputs = folder_contents(whole.path());
  if (over_earlier_outputs && run_tool(b.args, {.cwd = before.path()}).status == 0) {
    for (const auto& [name, bytes] : folder_contents(before.path()))
      if (!b.inputs.count(name)) {
        b.earlier[name] = bytes;
        write_bytes(whole / name, bytes);
      }
  }
  const tool_run run = run_tool(b.args, {.cwd = whole.path()});
  b.whole = run.progress;
  if (run.status == 0)
    for (const auto& [name, bytes] : folder_contents(whole.path()))
      if (!b.inputs.count(name)) b.complete[name] = bytes;
  return b;
}

const batch& new_outputs() {
  static const batch made = make_batch(false);
  return made;
}

const batch& over_earlier_outputs() {
  static const batch made = make_batch(true);
  return made;
}

std::size_t outputs_in(const std::string& folder) {
  std::size_t n = 0;
  for (const std::string& name : folder_entries(folder))
    if (name.size() > 11 && name.compare(name.size() - 11, 11, "-center.jpg") == 0) ++n;
  return n;
}

// What a stopped run left: no temporary file, the inputs as they were, and at each
// output's name a complete run's output, or the earlier output still, which is
// never lost.
void expect_nothing_half_done(const std::string& folder, const batch& b, const std::string& label) {
  EXPECT_FALSE(has_temporary_file(folder)) << label;
  const folder_bytes left = folder_contents(folder);
  for (const auto& [name, bytes] : left) {
    if (b.inputs.count(name)) {
      EXPECT_EQ(bytes, b.inputs.at(name)) << label << ": " << name;
      continue;
    }
    ASSERT_EQ(b.complete.count(name), 1u) << label << " left " << name << " of " << bytes.size() << " bytes";
    if (!b.earlier.count(name) || bytes != b.earlier.at(name)) {
      EXPECT_EQ(bytes, b.complete.at(name)) << label << ": " << name;
    }
  }
  for (const auto& [name, bytes] : b.earlier) EXPECT_EQ(left.count(name), 1u) << label << " lost " << name;
}

void fill(const std::string& folder, const batch& b) {
  for (const auto& [name, bytes] : b.inputs) write_bytes(folder + "/" + name, bytes);
  for (const auto& [name, bytes] : b.earlier) write_bytes(folder + "/" + name, bytes);
}

// A while_running callback that holds the tool (SIGSTOP) once the folder has shown
// `count` temporary files written to their end (a size that is not a whole number
// of the 4096-byte blocks an output is written in), so about to take their names,
// and, if one still is there, kills it held.
std::function<bool(int pid)> killed_at_finished_file(const std::string& folder, std::size_t count) {
  auto seen = std::make_shared<std::set<std::string>>();
  const auto finished_ones = [folder]() {
    std::set<std::string> finished;
    for (const std::string& name : folder_entries(folder)) {
      struct stat st;
      if (name.rfind(".pendrolo-", 0) == 0 && stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size % 4096 != 0)
        finished.insert(name);
    }
    return finished;
  };
  return [seen, finished_ones, count](int pid) {
    const std::set<std::string> now = finished_ones();
    seen->insert(now.begin(), now.end());
    if (seen->size() < count) return true;
    siginfo_t info = {};
    if (kill(pid, SIGSTOP) != 0 || waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        info.si_code != CLD_STOPPED)
      return false;  // it has ended meanwhile
    const bool still = !finished_ones().empty();
    if (still) kill(pid, SIGKILL);
    kill(pid, SIGCONT);
    return !still;
  };
}

// SIGKILL (of the wine process, on Windows) with the tool held where it was seen
// writing its k-th temporary file, just made or being written.
void kill_while_writing(const batch& b, const std::string& what) {
  for (std::size_t k : {1, 20, 60, 100}) {
    scratch_dir dir;
    fill(dir.path(), b);
    const std::string folder = dir.path();
    std::set<std::string> seen;
    const auto stop = while_writing_in(folder, [](int pid) { kill(pid, SIGKILL); });
    run_tool(b.args, {.cwd = folder, .while_running = [&seen, folder, k, stop](int pid) {
                        for (const std::string& name : folder_entries(folder))
                          if (name.rfind(".pendrolo-", 0) == 0) seen.insert(name);
                        return seen.size() < k || stop(pid);
                      }});
    expect_nothing_half_done(folder, b, what + ", killed writing temporary file " + std::to_string(k));
  }
}

// End task: TerminateProcess from a Windows program that started the tool, once the
// folder has shown `count` names like `pattern`, or, `finished`, files so named
// written to their end.
void end_task_at(const batch& b, const std::string& pattern, bool finished, std::initializer_list<unsigned> counts) {
  const std::filesystem::path exe = std::filesystem::absolute(std::getenv("PENDROLO_TEST_EXE"));
  std::string tool = "Z:" + exe.string();
  for (char& c : tool)
    if (c == '/') c = '\\';
  const std::string helper = (exe.parent_path() / "end_task.exe").string();
  ASSERT_TRUE(file_exists(helper));
  for (unsigned count : counts) {
    scratch_dir dir;
    fill(dir.path(), b);
    std::string command = "cd '" + dir.path() + "' && " + std::getenv("PENDROLO_TEST_LAUNCHER") + " '" + helper +
                          "' " + std::to_string(count) + " '" + pattern + "' " + (finished ? "finished" : "any") + " '" + tool + "'";
    for (const std::string& a : b.args) command += " " + a;
    command += " </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    const std::string label = "ended once " + std::to_string(count) + (finished ? " finished" : "") + " files like " +
                              pattern + " were seen";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << label;
    expect_nothing_half_done(dir.path(), b, label);
  }
}

}  // namespace

// SIGKILL (of the wine process, on Windows) once the n-th output is in place, while
// finished files wait their turn to take their names, and where a temporary file is
// seen written.
TEST(ended_outright, by_a_kill_leaves_nothing_half_done) {
  const batch& b = new_outputs();
  ASSERT_EQ(b.complete.size(), b.args.size());
  for (std::size_t n : {1, 10, 40, 80, 110}) {
    scratch_dir dir;
    fill(dir.path(), b);
    const std::string folder = dir.path();
    run_tool(b.args, {.cwd = folder, .while_running = [folder, n](int pid) {
                        if (outputs_in(folder) < n) return true;
                        kill(pid, SIGKILL);
                        return false;
                      }});
    expect_nothing_half_done(folder, b, "killed at output " + std::to_string(n));
  }
  kill_while_writing(b, "new outputs");
}

// Over earlier outputs every name holds the earlier output or the new one, whatever
// moment a kill comes at: a temporary file seen made or written, one seen finished,
// and points of the run's reads and writes.
TEST(ended_outright, over_earlier_outputs_by_a_kill_leaves_each_name_old_or_new) {
  // Linux exchanges a named temporary file with the earlier output, which a kill in
  // that instant leaves.
  if (!tool_is_windows()) GTEST_SKIP() << "an exchange on Linux leaves its temporary name for an instant";
  const batch& b = over_earlier_outputs();
  ASSERT_EQ(b.complete.size(), b.args.size());
  ASSERT_EQ(b.earlier.size(), b.args.size());
  kill_while_writing(b, "over earlier outputs");
  for (std::size_t n : {1, 30, 90}) {
    scratch_dir dir;
    fill(dir.path(), b);
    run_tool(b.args, {.cwd = dir.path(), .while_running = killed_at_finished_file(dir.path(), n)});
    expect_nothing_half_done(dir.path(), b, "killed at finished temporary file " + std::to_string(n));
  }
  for (unsigned per_mille : {200, 500, 800}) {
    scratch_dir dir;
    fill(dir.path(), b);
    run_tool(b.args, {.cwd = dir.path(), .while_running = signal_at(part_of(b.whole, per_mille), SIGKILL)});
    expect_nothing_half_done(dir.path(), b, "killed at " + std::to_string(per_mille) + " thousandths of the run");
  }
}

// End task once the folder shows the n-th output in place, and, over earlier
// outputs, the k-th temporary file, made or written to its end.
TEST(ended_outright, by_end_task_leaves_nothing_half_done) {
  if (!tool_is_windows()) GTEST_SKIP() << "End task is a Windows thing";
  ASSERT_EQ(new_outputs().complete.size(), new_outputs().args.size());
  end_task_at(new_outputs(), "*-center.jpg", false, {1, 10, 40, 80, 110});
  ASSERT_EQ(over_earlier_outputs().complete.size(), over_earlier_outputs().args.size());
  ASSERT_EQ(over_earlier_outputs().earlier.size(), over_earlier_outputs().args.size());
  end_task_at(over_earlier_outputs(), ".pendrolo-*", false, {1, 20, 60, 100});
  end_task_at(over_earlier_outputs(), ".pendrolo-*", true, {1, 30, 90});
}
