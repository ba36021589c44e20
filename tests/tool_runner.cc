#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "jpeg_fixture.h"

namespace {

// No run of the suite's takes a minute even on a busy core: one still going after
// ten has hung, and is ended so that the suite does not hang with it.
const auto stuck_after = std::chrono::minutes(10);

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The executable under test: the one this suite was built with, or the one named in
// PENDROLO_TEST_EXE, started through PENDROLO_TEST_LAUNCHER when that is set.
const char* tool_executable() {
  const char* exe = std::getenv("PENDROLO_TEST_EXE");
  return exe && *exe ? exe : PENDROLO_EXE;
}

const char* tool_launcher() {
  const char* launcher = std::getenv("PENDROLO_TEST_LAUNCHER");
  return launcher && *launcher ? launcher : nullptr;
}

// The Windows tool's path as cmd takes it: wine's drive Z: is the root.
const std::string& tool_for_cmd() {
  static const std::string path = [] {
    std::string p = "Z:" + std::filesystem::absolute(tool_executable()).string();
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
  }();
  return path;
}

// argv for the tool under `prefix`, through cmd /c when asked; the strings stay
// owned by the arguments.
std::vector<char*> command_line(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
                                bool through_cmd = false) {
  static const std::string cmd = "cmd", run_and_end = "/c";
  std::vector<char*> argv;
  for (const std::string& p : prefix) argv.push_back(const_cast<char*>(p.c_str()));
  if (tool_launcher()) argv.push_back(const_cast<char*>(tool_launcher()));
  if (through_cmd) {
    argv.push_back(const_cast<char*>(cmd.c_str()));
    argv.push_back(const_cast<char*>(run_and_end.c_str()));
    argv.push_back(const_cast<char*>(tool_for_cmd().c_str()));
  } else {
    argv.push_back(const_cast<char*>(tool_executable()));
  }
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// `executable`, when not -1, is the tool opened before the process became another
// user, who may have no way through the folders of the checkout to it.
[[noreturn]] void exec_tool(const std::string& cwd, const std::vector<char*>& argv, int executable = -1) {
  // A usage window would wait for a click nobody makes.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  if (executable >= 0) execveat(executable, "", argv.data(), environ, AT_EMPTY_PATH);
  else execvp(argv[0], argv.data());
  _exit(127);
}

int wait_for_exit(pid_t pid, int* signal_number = nullptr) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (signal_number) *signal_number = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// The resident memory of a process, in MiB, or 0 once it is gone.
unsigned long resident_mib(pid_t pid) { return proc_field(pid, "status", "VmRSS:") >> 10; }

void set_limit(int resource, unsigned long value) {
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = value;
  if (setrlimit(resource, &limit) != 0) _exit(127);
}

// The last run_tool of the running test, printed under each of its failures: a
// tool that did not get as far as its own text (wine's loader or server failing)
// says why on its standard error, which an assertion on its status or text alone
// would not show.
struct last_run {
  std::mutex lock;
  bool in_this_test = false;
  std::string command;
  tool_run run;
};

class last_run_printer : public testing::EmptyTestEventListener {
 public:
  explicit last_run_printer(last_run* last) : last_(last) {}

 private:
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::lock_guard<std::mutex> hold(last_->lock);
    if (!last_->in_this_test) return;
    const tool_run& run = last_->run;
    const std::string end = run.status >= 0 ? "status " + std::to_string(run.status)
                                            : "signal " + std::to_string(run.signal);
    std::printf("The test's last run of the tool: %s\nIt ended with %s and %s%s\n", last_->command.c_str(),
                end.c_str(), run.err.empty() ? "wrote nothing on standard error." : "wrote on standard error:\n",
                run.err.c_str());
    std::fflush(stdout);
  }

  void OnTestEnd(const testing::TestInfo&) override {
    std::lock_guard<std::mutex> hold(last_->lock);
    last_->in_this_test = false;
  }

  last_run* last_;
};

void note_last_run(const std::vector<char*>& argv, const tool_run& run) {
  static last_run last;
  static std::once_flag printing;
  std::call_once(printing, [] { testing::UnitTest::GetInstance()->listeners().Append(new last_run_printer(&last)); });
  std::lock_guard<std::mutex> hold(last.lock);
  last.in_this_test = true;
  last.command.clear();
  for (const char* a : argv)
    if (a) last.command += (last.command.empty() ? "" : " ") + std::string(a);
  last.run = run;
}

}  // namespace

bool tool_is_windows() { return tool_launcher() != nullptr; }

std::string console_text(const std::string& printed) {
  if (!tool_is_windows()) return printed;
  // Every line feed must come as CR LF; a bare one is left for the comparison to show.
  std::string text;
  for (std::size_t i = 0; i < printed.size(); ++i)
    if (!(printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n')) text += printed[i];
  return text;
}

std::set<std::string> listed_pictures(const std::string& printed) {
  std::set<std::string> listed;
  std::istringstream lines(console_text(printed));
  const std::string mark = " Picture centered: ";
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(mark);
    if (at != std::string::npos) listed.insert(line.substr(at + mark.size()));
  }
  return listed;
}

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pendrolo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::vector<unsigned char>> folder_contents(const std::string& folder) {
  std::map<std::string, std::vector<unsigned char>> contents;
  for (const std::string& name : folder_entries(folder)) contents[name] = read_bytes(folder + "/" + name);
  return contents;
}

bool has_temporary_file(const std::string& folder) {
  for (const std::string& name : folder_entries(folder))
    if (name.rfind(".pendrolo-", 0) == 0) return true;
  return false;
}

unsigned output_being_written(int pid, const std::string& folder) {
  struct stat st;
  for (const std::string& name : folder_entries(folder))
    if (name.rfind(".pendrolo-", 0) == 0 && lstat((folder + "/" + name).c_str(), &st) == 0) return st.st_mode;
  // An unnamed file shows in /proc as FOLDER/#INODE (deleted).
  std::error_code absent;
  const std::string real = std::filesystem::canonical(folder, absent).string() + "/#";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, absent)) {
    std::error_code gone;
    const std::string to = std::filesystem::read_symlink(entry.path(), gone).string();
    if (!gone && to.rfind(real, 0) == 0 && stat(entry.path().c_str(), &st) == 0) return st.st_mode;
  }
  return 0;
}

std::function<bool(int pid)> while_writing_in(const std::string& folder, std::function<void(int pid)> act) {
  return [folder, act](int pid) {
    if (!output_being_written(pid, folder)) return true;
    siginfo_t info = {};
    if (kill(pid, SIGSTOP) != 0 || waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        info.si_code != CLD_STOPPED)
      return false;  // it has ended meanwhile
    const bool writing = output_being_written(pid, folder) != 0;
    if (writing) act(pid);
    kill(pid, SIGCONT);
    return !writing;
  };
}

run_progress progress_of(int pid) {
  return {proc_field(pid, "io", "rchar:"), proc_field(pid, "io", "wchar:")};
}

run_progress part_of(const run_progress& whole, unsigned per_mille) {
  return {whole.read * per_mille / 1000, whole.written * per_mille / 1000};
}

std::function<bool(int pid)> signal_at(run_progress point, int signal_number) {
  return [point, signal_number](int pid) {
    const run_progress now = progress_of(pid);
    if (now.read < point.read || now.written < point.written) return true;
    kill(pid, signal_number);
    return false;
  };
}

std::uint64_t proc_field(int pid, const std::string& file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string key;
  while (in >> key) {
    if (key != field) continue;
    std::uint64_t n = 0;
    in >> n;
    return n;
  }
  return 0;
}

namespace {

tool_run run_tool_once(const std::vector<std::string>& args, const tool_options& options) {
  scratch_dir io;
  std::vector<char*> argv = command_line(args, options.prefix, options.through_cmd);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(127);
    close(in);
    close(out);
    close(err);
    if (options.address_space_mib) set_limit(RLIMIT_AS, options.address_space_mib << 20);
    if (options.file_size_kib) {
      // A write past the limit then fails with EFBIG instead of killing the tool.
      signal(SIGXFSZ, SIG_IGN);
      set_limit(RLIMIT_FSIZE, options.file_size_kib << 10);
    }
    if (options.close_standard_streams) {
      close(0);
      close(1);
    }
    if (options.close_standard_streams || options.close_standard_error) close(2);
    int executable = -1;
    if (options.user && std::strcmp(argv[0], tool_executable()) == 0) executable = open(argv[0], O_PATH | O_CLOEXEC);
    if (options.user && (setgroups(0, nullptr) != 0 || setgid(options.user) != 0 || setuid(options.user) != 0))
      _exit(127);
    exec_tool(options.cwd, argv, executable);
  }
  tool_run run;
  bool helping = bool(options.while_running);
  const auto stuck_at = std::chrono::steady_clock::now() + stuck_after;
  while (std::chrono::steady_clock::now() < stuck_at) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      run.progress = progress_of(pid);  // still readable: the process is not reaped yet
      break;
    }
    if (helping) helping = options.while_running(pid);
    if (options.resident_mib && resident_mib(pid) > options.resident_mib) break;
    usleep(1000);
  }
  kill(pid, SIGKILL);  // a tool that has ended already is only reaped
  run.status = wait_for_exit(pid, &run.signal);
  run.out = console_text(slurp(io / "stdout"));
  run.err = slurp(io / "stderr");
  note_last_run(argv, run);
  // Under wine a process's handles, and the files they delete on close, are closed
  // by the wine server once it sees the process gone: a program started after that
  // is served only after it, so what a test then finds is what the server left.
  // That program is a wine process too, whose start-up fails now and then on a busy
  // machine (see below): it is started again, three times in all.
  if (tool_is_windows() && options.while_running) {
    const std::string settle = std::string(tool_launcher()) + " cmd /c exit </dev/null >/dev/null 2>&1";
    int tries = 0;
    while (std::system(settle.c_str()) != 0)
      if (++tries == 3) throw std::runtime_error("the wine server did not answer");
  }
  return run;
}

// Wine's own start-up fails now and then on a busy machine: the wine process ends
// with status 1 some 30 ms after it starts, before the program is loaded, having
// written nothing. Given a file and its standard streams, the program prints its
// survey before it can end at all, so such a run is one the program never had.
bool never_reached_the_program(const std::vector<std::string>& args, const tool_options& options,
                               const tool_run& run) {
  return tool_is_windows() && !args.empty() && !options.while_running && !options.close_standard_streams &&
         run.status == 1 && run.out.empty() && run.err.empty();
}

}  // namespace

tool_run run_tool(const std::vector<std::string>& args, const tool_options& options) {
  tool_run run = run_tool_once(args, options);
  if (never_reached_the_program(args, options, run)) {
    std::printf("wine ended before the program began (status 1, nothing written): started again\n");
    run = run_tool_once(args, options);
  }
  return run;
}

namespace {

// Whether a thread of the tool sleeps in a read of its standard input. Once that
// input has nothing left for it, the tool waits for what nobody will type.
bool waits_for_input(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code gone;
  for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
    std::ifstream stat_file(task.path() / "stat"), syscall_file(task.path() / "syscall");
    std::string stat, number, first_argument;
    std::getline(stat_file, stat);
    syscall_file >> number >> first_argument;
    // The state follows the command's closing parenthesis.
    const std::size_t state = stat.rfind(") ");
    if (state != std::string::npos && stat.compare(state + 2, 1, "S") == 0 && number == std::to_string(SYS_read) &&
        first_argument == "0x0")
      return true;
  }
  return false;
}

// Reads what the tool prints on `from` and answers each prompt on `to` once its text
// has arrived, until the tool closes its side. A tool may compute for long without a
// word (output to a pipe is buffered): silence alone ends nothing before the run is
// taken for stuck.
tool_run converse(pid_t pid, int from, int to, std::string (*at_prompt)(int prompt, int pid, void* context),
                  void* context) {
  const char* prompts[] = {"Press Enter to continue, or Ctrl+C to exit", "Press Enter to exit"};
  int answered = 0;
  tool_run run;
  for (auto stuck_at = std::chrono::steady_clock::now() + stuck_after;;) {
    pollfd p = {from, POLLIN, 0};
    const int ready = poll(&p, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      // The tool waits where it should not, or is stuck.
      if (waits_for_input(pid) || std::chrono::steady_clock::now() >= stuck_at) {
        kill(pid, SIGKILL);
        wait_for_exit(pid);
        run.status = -1;
        return run;
      }
      continue;
    }
    stuck_at = std::chrono::steady_clock::now() + stuck_after;
    char chunk[4096];
    ssize_t n = read(from, chunk, sizeof chunk);
    if (n <= 0) break;  // the tool has ended: its side is closed
    run.out.append(chunk, static_cast<size_t>(n));
    while (answered < 2 && run.out.find(prompts[answered]) != std::string::npos) {
      ++answered;
      std::string typed = at_prompt(answered, pid, context);
      if (!typed.empty() && write(to, typed.data(), typed.size()) < 0) break;
    }
  }
  run.status = wait_for_exit(pid, &run.signal);
  return run;
}

}  // namespace

tool_run run_tool_on_terminal(const std::vector<std::string>& args, const std::string& cwd,
                              std::string (*at_prompt)(int prompt, int pid, void* context), void* context) {
  std::vector<char*> argv = command_line(args);
  // Raw: no echo of what is typed and no CR added to the tool's line feeds, so the
  // screen holds exactly what the tool printed.
  termios raw;
  std::memset(&raw, 0, sizeof raw);
  cfmakeraw(&raw);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) exec_tool(cwd, argv);
  tool_run run = converse(pid, master, master, at_prompt, context);
  close(master);
  return run;
}

tool_run run_tool_on_pipes(const std::vector<std::string>& args, const tool_options& options,
                           std::string (*at_prompt)(int prompt, int pid, void* context), void* context) {
  std::vector<char*> argv = command_line(args, options.prefix);
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) _exit(127);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    exec_tool(options.cwd, argv);
  }
  close(in[0]);
  close(out[1]);
  tool_run run = converse(pid, out[0], in[1], at_prompt, context);
  close(out[0]);
  close(in[1]);
  return run;
}
