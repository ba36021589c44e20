#include "platform/usage_box.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool graphical_session() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

const int not_installed = -1;

// Runs a dialog program and waits until its box is closed; returns its exit status,
// or not_installed.
int run_dialog(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The dialog's own chatter must not reach our standard output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return not_installed;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return 128;
  return WEXITSTATUS(status) == 127 ? not_installed : WEXITSTATUS(status);
}

// True once the first dialog program installed has shown the box and been closed
// with its button. Any other end (no display after all, the window closed by other
// means) cannot be told apart, so the caller then prints the text as well.
bool show_dialog(const std::string& caption, const std::string& text) {
  const std::vector<std::string> dialogs[] = {
      {"zenity", "--info", "--no-markup", "--title", caption, "--text", text},
      {"kdialog", "--title", caption, "--msgbox", text},
      {"xmessage", "-title", caption, "-buttons", "OK:0", "-default", "OK", "-center", text},
  };
  for (const std::vector<std::string>& dialog : dialogs) {
    int status = run_dialog(dialog);
    if (status != not_installed) return status == 0;
  }
  return false;
}

}  // namespace

void show_usage_box(const char* caption, const char* text) {
  if (graphical_session() && show_dialog(caption, text)) return;
  std::fprintf(stderr, "%s\n\n%s\n", caption, text);
}
