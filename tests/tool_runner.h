// Runs the built pendrolo executable the way a user's shell would, and scratch
// folders for the files it works on.
#ifndef PENDROLO_TESTS_TOOL_RUNNER_H_
#define PENDROLO_TESTS_TOOL_RUNNER_H_

#include <string>
#include <vector>

struct tool_run {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

struct tool_options {
  std::string cwd;                  // empty: the test's own
  std::string input;                // standard input; empty reads as /dev/null would
  std::vector<std::string> prefix;  // a command to run the tool under, e.g. prlimit
};

tool_run run_tool(const std::vector<std::string>& args, const tool_options& options = {});

// A fresh folder, removed with everything in it when the holder goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool file_exists(const std::string& path);

#endif
