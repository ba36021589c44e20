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

std::string shown_path(const char* path) {
  static const bool terminal = isatty(STDOUT_FILENO);
  std::string shown(path);
  if (!terminal) return shown;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c == 0x7F) {
      shown[i] = '?';
    } else if (c == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(shown[i + 1]) >= 0x80) {
      // U+0080 to U+009F in UTF-8: CSI and the other 8-bit controls.
      shown.replace(i, 2, "?");
    }
  }
  return shown;
}

void print_text(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  stop_if_output_closed();
}

void flush_text() { std::fflush(stdout); }

void print_text_at_stop(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}
