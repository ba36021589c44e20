// Writing a file in full before it takes its name. The bytes go to a temporary file
// in the folder of the file to be replaced, and only a finished, closed file is
// moved onto the name; a write that fails, or a run ended by SIGINT, SIGTERM or
// SIGHUP (on Windows: Ctrl+C, Ctrl+Break, the console closing), removes the
// temporary file and leaves whatever had the name as it was.
#ifndef PENDROLO_PLATFORM_REPLACE_FILE_H_
#define PENDROLO_PLATFORM_REPLACE_FILE_H_

#include <string>

#include "platform/file_io.h"

struct file_replacement {
  platform_file file;     // the temporary file; invalid_platform_file when none was made
  std::string target;     // the name replaced: the path itself, or the file its link leads to
  std::string temporary;  // empty once moved into place or removed
  int slot;               // its entry in the table the signal handler clears, or -1
};

// Creates the temporary file beside what `path` leads to, with the mode a newly
// created file gets. When it cannot be created, `file` is invalid_platform_file and
// nothing else has happened.
void begin_replacement(file_replacement* r, const char* path);

// Closes the temporary file and moves it onto the target. False, with the temporary
// file removed and the target untouched, when either step fails.
bool finish_replacement(file_replacement* r);

// Closes and removes the temporary file, unless it was moved into place already.
void abandon_replacement(file_replacement* r);

// From here on, SIGINT, SIGTERM and SIGHUP remove the temporary files of the
// replacements under way, then end the process as the signal would have. Up to
// `concurrent` replacements may be under way at once; call once, before the first.
void remove_replacements_on_signals(int concurrent);

#endif
