#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/temporary_files.h"

void prepare_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free number is taken, and every lower one is open by now.
    int null_fd = open("/dev/null", O_RDWR | O_NOCTTY);
    if (null_fd >= 0 && null_fd != fd) close(null_fd);
  }
  if (isatty(STDOUT_FILENO))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  else
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

void print_text(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  stop_if_output_closed();
}

void print_text_at_stop(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
