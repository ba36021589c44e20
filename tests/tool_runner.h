// Runs the built pendrolo executable the way a user's shell would, and scratch
// folders for the files it works on.
#ifndef PENDROLO_TESTS_TOOL_RUNNER_H_
#define PENDROLO_TESTS_TOOL_RUNNER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// How far a run has gone, by the bytes the tool has read and written so far (rchar
// and wchar of /proc/PID/io: every thread's reads and writes, the console's among
// them). A busy machine and a quiet one reach the same counts at the same points of
// the work, so a test stops a run at a count, never at a time.
struct run_progress {
  std::uint64_t read = 0;
  std::uint64_t written = 0;
};

run_progress progress_of(int pid);

// The point `per_mille` thousandths of the way through `whole`, a run of the same
// files: reached once the tool has read and written that share of both counts.
run_progress part_of(const run_progress& whole, unsigned per_mille);

struct tool_run {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
  run_progress progress;  // what it had read and written when it ended
};

// Standard input is /dev/null, as in CI: each prompt's read returns at once. A tool
// still running after ten minutes is ended. Under wine, a run the test acted on ends
// once the wine server has closed what the tool held. The tool is the executable the suite was
// built with, or the one named in PENDROLO_TEST_EXE (see tool_is_windows).
struct tool_options {
  std::string cwd;                      // empty: the test's own
  unsigned long address_space_mib = 0;  // a limit on the tool's memory; 0 for none
  unsigned long file_size_kib = 0;      // a limit on each file it writes (as a full disk); 0 for none
  unsigned long resident_mib = 0;       // ends the tool once its resident memory passes this; 0 for none
  bool close_standard_streams = false;  // started with standard input, output and error closed
  bool close_standard_error = false;    // started with standard error closed
  std::vector<std::string> prefix;      // a command to run the tool under, e.g. valgrind
  unsigned user = 0;                    // runs it as this user and group id, with no other groups; 0 as is
  bool through_cmd = false;             // the Windows tool started by `cmd /c`, as a user types it there
  // Called every millisecond while the tool runs, with its process id; returns false
  // once it has done its part.
  std::function<bool(int pid)> while_running;
};

// A while_running callback that sends `signal_number` to the tool once its progress
// reaches `point`. A tool that ends between two looks is not stopped: the run is
// judged as it ended.
std::function<bool(int pid)> signal_at(run_progress point, int signal_number);

tool_run run_tool(const std::vector<std::string>& args, const tool_options& options = {});

// The prefix that holds the tool to one core, where it centres one file after another.
const std::vector<std::string> one_core = {"taskset", "-c", "0"};

// Whether the suite, and so the tool, is built with a sanitizer: it reserves
// terabytes of address space and checks memory itself, so memory limits and
// memcheck do not apply.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool tool_is_sanitized = true;
#else
const bool tool_is_sanitized = false;
#endif

// Whether the tool under test is the Windows executable, run through a launcher
// (PENDROLO_TEST_LAUNCHER=wine). Its console text then has CR LF for each line feed.
bool tool_is_windows();

// What the tool printed, as the Linux text: for the Windows tool each CR LF becomes a
// line feed, and a line feed without its CR stays as it is, so a comparison fails.
std::string console_text(const std::string& printed);

// The pictures a run's text lists as centred, by the paths their lines show.
std::set<std::string> listed_pictures(const std::string& printed);

// Runs the tool on a terminal of its own, as a user at a console does. At each of
// the two prompts, once its text is on the screen, `at_prompt` is called with the
// prompt's number (1 or 2) and the tool's process id, and returns what the user
// types. `out` holds the screen.
// A tool that waits for input where it should not (blocked reading what it was given
// once nothing comes for a second), or that prints nothing for ten minutes, is ended
// and the run has status -1.
tool_run run_tool_on_terminal(const std::vector<std::string>& args, const std::string& cwd,
                              std::string (*at_prompt)(int prompt, int pid, void* context), void* context);

// The same with standard input and output on pipes, as under `pendrolo … | tee log`,
// in `options.cwd` and under `options.prefix`.
tool_run run_tool_on_pipes(const std::vector<std::string>& args, const tool_options& options,
                           std::string (*at_prompt)(int prompt, int pid, void* context), void* context);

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

// The number after `field` ("rchar:", "VmHWM:") in /proc/PID/FILE, or 0.
std::uint64_t proc_field(int pid, const std::string& file, const std::string& field);

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> folder_entries(const std::string& folder);

// Every file in a folder, by name, with its bytes.
std::map<std::string, std::vector<unsigned char>> folder_contents(const std::string& folder);

// Whether a folder holds a temporary file of the tool's (.pendrolo-XXXXXX).
bool has_temporary_file(const std::string& folder);

// While the tool (process `pid`) writes an output in `folder`, the mode of the file
// it writes: a temporary file there, or one without a name that it holds open; else
// 0.
unsigned output_being_written(int pid, const std::string& folder);

// A while_running callback that, once the tool is seen writing an output in
// `folder`, stops it (SIGSTOP, every thread), and if it still is, calls `act` with
// the tool held there, then lets it go on: nothing the tool does can come between
// what was seen and what `act` does, however late the look came. A signal `act`
// sends is taken as the tool goes on.
std::function<bool(int pid)> while_writing_in(const std::string& folder, std::function<void(int pid)> act);

#endif
