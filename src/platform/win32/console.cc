#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

void prepare_standard_streams() {
  // A stream without a handle (started detached, or with it closed) is opened on
  // NUL, so nothing written to it goes astray.
  std::FILE* streams[] = {stdin, stdout, stderr};
  const char* modes[] = {"r", "w", "w"};
  for (int fd = 0; fd <= 2; ++fd)
    if (_get_osfhandle(fd) < 0) static_cast<void>(std::freopen("NUL", modes[fd], streams[fd]));
  // Text mode: each line feed reaches the console as CR LF.
  if (_isatty(_fileno(stdout)))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  else
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}
