// An output file, written in full before it takes its name. The bytes go to a
// temporary file in the folder of the name to be replaced, readable by this process
// alone, and only a finished, closed file whose data has reached the disk is moved
// onto the name, provided the name still holds what the caller checked there
// (nothing, or the same file unchanged: replaced_file); a write that fails, a name
// that changed meanwhile, or a stop (platform/stop.h) removes the temporary file and
// leaves whatever had the name as it was.
// A replacement keeps what overwriting the file in place would have kept: its
// mode, access list and extended attributes and, where the process may set them,
// its owner and group; a file the process could not open for writing, or that is
// not a regular file, is not replaced. A new file gets what any new file in its
// folder gets (the umask, or the folder's default access list).
//
// The states of an output_file, and what moves it from one to the next:
//
//   - being written without a name (output_unnamed): begin_output made it where the
//     system can make a file with no name (Linux's O_TMPFILE). Nothing outside the
//     process can reach it; a stop, or the process ending any way at all, leaves
//     nothing of it.
//
//   - being written under a temporary name (output_temporary): begin_output made it
//     with a hidden name beside the target, remembered in the platform's table of
//     temporary files. A stop removes it (on Windows the system deletes it as the
//     process ends, until it takes its name).
//
//   - in place (output_in_place): finish_output moved it onto the target. In the
//     same step as far as a stop can tell, the platform notes the output of its
//     argument as in place (argument_in_place in platform/stop.h), so a stop from then
//     on tells its line; the stop leaves it where it is.
//
//   - given up (output_given_up): nothing was made (begin_output could not make the
//     file, or the name no longer held what was checked), or abandon_output closed
//     and removed it, as finish_output does when a step fails. The target holds
//     what it held; a stop finds nothing of it.
//
// Only begin_output, finish_output and abandon_output below move an output_file
// between states; in place and given up are final. A stop takes the table's lock
// for good, so a file is either made and remembered before the stop removes what is
// remembered, or never made; and either moved and noted, or never moved.
#ifndef PENDROLO_PLATFORM_OUTPUT_FILE_H_
#define PENDROLO_PLATFORM_OUTPUT_FILE_H_

#include <cstdint>
#include <string>

#include "platform/file_io.h"

// What had the name an output is to take when the name was checked. A file is the
// same while what the system tells of it (its identity, size, modification and
// change times) is the same, as file-syncing tools and version control tell a
// changed file.
struct replaced_file {
  bool existed;
  file_identity identity;  // when it existed
  std::uint64_t size;
  std::int64_t modified, changed;  // in nanoseconds, as the system counts them
};

// Whether two looks at a name saw the same file, unchanged. A move changes the
// change time of the file moved on some systems, so `changed` may be left out.
bool same_file(const replaced_file& a, const replaced_file& b, bool with_change_time);

// What the open file is now, existed set: the stamp a replacement compares.
replaced_file stamp_of(platform_file file);

enum output_state { output_unnamed, output_temporary, output_in_place, output_given_up };

struct output_file {
  output_state state;
  platform_file file;     // open while it is being written; else invalid_platform_file
  held_name target;       // the name replaced: the output's own, or the one its link leads to
  std::string temporary;  // in the target's folder: its name, or for an unnamed file the
                          // name it has for the instant of a move over an earlier file
  replaced_file checked;  // what the target held when it was checked
  // The file the target held, open from the making until the new file has taken
  // what an overwrite keeps of it, where the system needs it for that; else invalid.
  platform_file earlier;
  int argument;           // of the run, whose output this is; -1 for none
};

// Makes the file beside `target`, held by hold_beside: being written, without a
// name or under a temporary one, or given up when it cannot be made or the target
// is no longer what `checked` says was there (nothing, or that file unchanged: see
// stamp_of).
void begin_output(output_file* out, held_name target, const replaced_file& checked, int argument);

// Once the file is written: closes it and moves it onto the target, provided the
// target is still what was checked. True when it is in place; else it is given up,
// the target untouched.
bool finish_output(output_file* out);

// Closes and removes the file, which is then given up, unless it is in place.
void abandon_output(output_file* out);

// Puts on the disk the names given so far: each folder an output was begun in is
// synced once (a file's own data reached the disk before it took its name). Once the
// pass is over, before the closing note.
void sync_output_folders();

#endif
