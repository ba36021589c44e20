#include "tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// argv for the tool under `prefix`; the strings stay owned by the arguments.
std::vector<char*> command_line(const std::vector<std::string>& args,
                                const std::vector<std::string>& prefix = {}) {
  std::vector<char*> argv;
  for (const std::string& p : prefix) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(const_cast<char*>(PENDROLO_EXE));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

[[noreturn]] void exec_tool(const std::string& cwd, const std::vector<char*>& argv) {
  // A usage window would wait for a click nobody makes.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  execvp(argv[0], argv.data());
  _exit(127);
}

int wait_for_exit(pid_t pid) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace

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

tool_run run_tool(const std::vector<std::string>& args, const tool_options& options) {
  scratch_dir io;
  std::vector<char*> argv = command_line(args, options.prefix);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(127);
    if (options.address_space_mib) {
      rlimit limit;
      limit.rlim_cur = limit.rlim_max = options.address_space_mib << 20;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    exec_tool(options.cwd, argv);
  }
  tool_run run;
  run.status = wait_for_exit(pid);
  run.out = slurp(io / "stdout");
  run.err = slurp(io / "stderr");
  return run;
}

tool_run run_tool_on_terminal(const std::vector<std::string>& args, const std::string& cwd,
                              std::string (*at_prompt)(int prompt, void* context), void* context) {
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

  const char* prompts[] = {"Press Enter to continue, or Ctrl+C to exit", "Press Enter to exit"};
  int answered = 0;
  tool_run run;
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) {  // the tool waits where it should not, or never prompts
      kill(pid, SIGKILL);
      wait_for_exit(pid);
      close(master);
      run.status = -1;
      return run;
    }
    char chunk[4096];
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;  // the tool has ended: its side of the terminal is closed
    run.out.append(chunk, static_cast<size_t>(n));
    while (answered < 2 && run.out.find(prompts[answered]) != std::string::npos) {
      ++answered;
      std::string typed = at_prompt(answered, context);
      if (!typed.empty() && write(master, typed.data(), typed.size()) < 0) break;
    }
  }
  close(master);
  run.status = wait_for_exit(pid);
  return run;
}
