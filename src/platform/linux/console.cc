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

namespace {

// The length of the well-formed UTF-8 character that starts at `at`, or 0 when the
// bytes there are not one (a stray continuation byte, an overlong form, a cut end).
std::size_t utf8_length(const std::string& s, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return 1;
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) {
    n = 2;
  } else if (lead < 0xF0) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead < 0xF5) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char next = static_cast<unsigned char>(s[at + i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return n;
}

}  // namespace

std::string shown_path(const char* path) {
  static const bool terminal = isatty(STDOUT_FILENO);
  const std::string name(path);
  if (!terminal) return name;
  std::string shown;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const std::size_t n = utf8_length(name, i);
    // C0 and DEL; U+0080 to U+009F in UTF-8; and a byte of 0x80 to 0x9F that is no
    // part of a character, which a terminal of 8-bit characters takes as C1 (0x9B is
    // its CSI). Other bytes outside UTF-8 stay, as they are printable there.
    const bool control = c < 0x20 || c == 0x7F || (n == 0 && c >= 0x80 && c < 0xA0) ||
                         (n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0);
    if (control) shown.push_back('?');
    else shown.append(name, i, n == 0 ? 1 : n);
    i += n == 0 ? 1 : n;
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
