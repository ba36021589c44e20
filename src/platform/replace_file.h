// Writing a file in full before it takes its name. The bytes go to a temporary file
// in the folder of the file to be replaced, readable by this process alone, and
// only a finished, closed file whose data has reached the disk is moved onto the
// name, provided the name still holds what the caller checked there (nothing, or
// the same file unchanged: replaced_file); a write that fails, a name that changed meanwhile, or a run ended by SIGINT,
// SIGTERM, SIGHUP, SIGQUIT or SIGPIPE (on Windows: Ctrl+C, Ctrl+Break, the console
// closing), removes the temporary file and leaves whatever had the name as it was.
// A replacement keeps what overwriting the file in place would have kept: its
// mode, access list and extended attributes and, where the process may set them,
// its owner and group; a file the process could not open for writing, or that is
// not a regular file, is not replaced. A new file gets what any new file in its
// folder gets (the umask, or the folder's default access list).
#ifndef PENDROLO_PLATFORM_REPLACE_FILE_H_
#define PENDROLO_PLATFORM_REPLACE_FILE_H_

#include <atomic>
#include <string>

#include "platform/file_io.h"
#include "platform/temporary_files.h"

struct file_replacement {
  platform_file file;     // the temporary file; invalid_platform_file when none was made
  bool unnamed;           // it has no name until it is moved into place
  held_name target;       // the name replaced: the output's own, or the one its link leads to
  std::string temporary;  // in the target's folder; empty once moved into place or removed
  std::atomic<bool>* in_place = nullptr;  // when set, marked as the file takes its name
  replaced_file replaced;                 // what had the target's name when the file was made
};

// Creates the temporary file beside `target`, held by hold_beside, and keeps it; the
// target must still be what `checked` says was there (nothing, or that file
// unchanged: see stamp_of). When it cannot be created or the name holds something
// else, `file` is invalid_platform_file and nothing else has happened.
void begin_replacement(file_replacement* r, held_name target, const replaced_file& checked);

// Closes the temporary file and moves it onto the target, provided the target is
// still what was checked. False, with the temporary file removed and the target
// untouched, when either step fails.
bool finish_replacement(file_replacement* r);

// Closes and removes the temporary file, unless it was moved into place already.
void abandon_replacement(file_replacement* r);

// Puts on the disk the names given so far: each folder an output was begun in is
// synced once (a file's own data reached the disk before it took its name). Once the
// pass is over, before the closing note.
void sync_output_folders();

// While it lives, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (a console write
// that meets a closed pipe included) remove the temporary files of the replacements
// under way, tell what report_on_stop set (but after SIGPIPE), then end the process
// as the signal would have; afterwards they act as before. A signal the process was
// started ignoring stays ignored. SIGXFSZ is ignored meanwhile, so a write past the
// file size limit fails as a full disk does. Make one before the first replacement
// and before any other thread is started.
class removal_on_signals {
 public:
  removal_on_signals();
  ~removal_on_signals();
  removal_on_signals(const removal_on_signals&) = delete;
  removal_on_signals& operator=(const removal_on_signals&) = delete;
};

#endif
