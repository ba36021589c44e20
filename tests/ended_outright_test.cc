// A run ended outright, as End task (TerminateProcess) or a kill ends it, at moments
// its work shows in its folder: it leaves no temporary file, and each output it
// leaves is whole.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jpeg_fixture.h"
#include "tool_runner.h"

namespace {

using folder_bytes = std::map<std::string, std::vector<unsigned char>>;

// Many small pictures, so that on all cores finished files wait their turn to be
// moved into place while others are written.
struct batch {
  std::vector<std::string> args;
  folder_bytes inputs, complete;
};

const batch& small_pictures() {
  static const batch made = [] {
    batch b;
    scratch_dir whole;
    for (unsigned i = 0; i < 120; ++i) {
      b.args.push_back("p" + std::to_string(i) + ".jpg");
      write_fixture(whole / b.args.back(), {.width = 160 + i % 7, .height = 120, .seed = i});
    }
    b.inputs = folder_contents(whole.path());
    const tool_run run = run_tool(b.args, {.cwd = whole.path()});
    if (run.status == 0)
      for (const auto& [name, bytes] : folder_contents(whole.path()))
        if (!b.inputs.count(name)) b.complete[name] = bytes;
    return b;
  }();
  return made;
}

std::size_t outputs_in(const std::string& folder) {
  std::size_t n = 0;
  for (const std::string& name : folder_entries(folder))
    if (name.size() > 11 && name.compare(name.size() - 11, 11, "-center.jpg") == 0) ++n;
  return n;
}

// What a stopped run left: no temporary file, the inputs as they were, and only
// outputs byte-equal to a complete run's.
void expect_nothing_half_done(const std::string& folder, const batch& b, const std::string& label) {
  EXPECT_FALSE(has_temporary_file(folder)) << label;
  for (const auto& [name, bytes] : folder_contents(folder)) {
    if (b.inputs.count(name)) {
      EXPECT_EQ(bytes, b.inputs.at(name)) << label << ": " << name;
      continue;
    }
    ASSERT_EQ(b.complete.count(name), 1u) << label << " left " << name << " of " << bytes.size() << " bytes";
    EXPECT_EQ(bytes, b.complete.at(name)) << label << ": " << name;
  }
}

void fill(const std::string& folder, const batch& b) {
  for (const auto& [name, bytes] : b.inputs) write_bytes(folder + "/" + name, bytes);
}

}  // namespace

// SIGKILL (of the wine process, on Windows) once the n-th output is in place, while
// finished files wait their turn to take their names, and with the tool held where
// it was seen writing its k-th temporary file, just made or being written.
TEST(ended_outright, by_a_kill_leaves_nothing_half_done) {
  const batch& b = small_pictures();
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
    expect_nothing_half_done(folder, b, "killed writing temporary file " + std::to_string(k));
  }
}

// End task: TerminateProcess from a Windows program that started the tool, once the
// folder shows the n-th output in place.
TEST(ended_outright, by_end_task_leaves_nothing_half_done) {
  if (!tool_is_windows()) GTEST_SKIP() << "End task is a Windows thing";
  const batch& b = small_pictures();
  ASSERT_EQ(b.complete.size(), b.args.size());
  const std::filesystem::path exe = std::filesystem::absolute(std::getenv("PENDROLO_TEST_EXE"));
  std::string tool = "Z:" + exe.string();
  for (char& c : tool)
    if (c == '/') c = '\\';
  const std::string helper = (exe.parent_path() / "end_task.exe").string();
  ASSERT_TRUE(file_exists(helper));
  for (unsigned count : {1, 10, 40, 80, 110}) {
    scratch_dir dir;
    fill(dir.path(), b);
    std::string command = "cd '" + dir.path() + "' && " + std::getenv("PENDROLO_TEST_LAUNCHER") + " '" + helper +
                          "' " + std::to_string(count) + " '" + tool + "'";
    for (const std::string& a : b.args) command += " " + a;
    command += " </dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    const std::string label = "ended at output " + std::to_string(count);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << label;
    expect_nothing_half_done(dir.path(), b, label);
  }
}
