#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/win32/code_page.h"

void prepare_standard_streams() {
  // A stream without a handle (started detached, or with it closed) is opened on
  // NUL, so nothing written to it goes astray.
  std::FILE* streams[] = {stdin, stdout, stderr};
  const char* modes[] = {"r", "w", "w"};
  for (int fd = 0; fd <= 2; ++fd)
    if (_get_osfhandle(fd) < 0) static_cast<void>(std::freopen("NUL", modes[fd], streams[fd]));
  // Text mode: each line feed reaches a file or a pipe as CR LF.
  if (_isatty(_fileno(stdout)))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  else
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

// A Windows file name holds no control character, and the console takes none of
// the text as commands unless asked to.
std::string shown_path(const char* path) { return path; }

void print_text(const std::string& text) {
  // A console shows UTF-16 whatever its code page; a file or a pipe gets the bytes,
  // UTF-8 under the program's manifest.
  static HANDLE const console = [] {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    return GetConsoleMode(h, &mode) ? h : nullptr;
  }();
  if (!console) {
    std::fputs(text.c_str(), stdout);
    return;
  }
  std::fflush(stdout);
  const std::wstring units = console_units(text, GetACP());
  DWORD written = 0;
  WriteConsoleW(console, units.data(), static_cast<DWORD>(units.size()), &written, nullptr);
}

void flush_text() { std::fflush(stdout); }

void print_text_at_stop(const std::string& text) {
  print_text(text);
  std::fflush(stdout);
}
