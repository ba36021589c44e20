// Inside the platform layer: the table of temporary files under way, which is
// emptied from the disk when the run is stopped, the random part of their names,
// and the few calls each side of the layer provides for replace_file.
//
// Every change to the table, the creation of a file included, happens under one
// lock, and a stop takes that lock for good: a temporary file is either made and
// remembered before the stop removes what is remembered, or never made.
#ifndef PENDROLO_PLATFORM_TEMPORARY_FILES_H_
#define PENDROLO_PLATFORM_TEMPORARY_FILES_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/file_io.h"

// What had the name a temporary file is to take when the name was checked, and the
// same file as the temporary file was made. A file is the same while what the system
// tells of it (its identity, size, modification and change times) is the same, as
// file-syncing tools and version control tell a changed file.
struct replaced_file {
  bool existed;
  file_identity identity;  // when it existed
  // The file itself, held open from then until the new one has taken what an
  // overwrite keeps of it, where the system needs it for that; else invalid.
  platform_file held;
  std::uint64_t size;
  std::int64_t modified, changed;  // in nanoseconds, as the system counts them
};

// Whether two looks at a name saw the same file, unchanged. A move changes the
// change time of the file moved on some systems, so `changed` may be left out.
bool same_file(const replaced_file& a, const replaced_file& b, bool with_change_time);

// A temporary file as made. Where the system can, it has no name while it is
// written (Linux's O_TMPFILE), so that a process killed outright leaves nothing
// behind; it is then given its name as it is moved into place, for that instant.
struct temporary_file {
  platform_file file;
  bool unnamed;
};

// Names below are of files in `folder`, a folder held as held_name holds one; on
// Windows, which holds none, they are whole paths.

// Creates `path` with create_temporary_file and remembers it, unless it has no name,
// and the folder it is made in, for sync_output_folders. Once the run is stopping
// it waits for the end instead and never returns.
// `folder_path` spells `folder` (held_name::folder_path).
temporary_file create_remembered_file(platform_file folder, const std::string& folder_path, const std::string& path,
                                      const std::string& target, bool* taken, replaced_file* replaced);

// Moves a remembered file, or an unnamed one still open, onto `target` with
// move_onto, and forgets it. Once the move is made, and in the same step as far as
// a stop can tell, sets *in_place (unless it is null).
bool move_remembered_file(platform_file folder, const std::string& path, const std::string& target,
                          const replaced_file& replaced, const temporary_file& made, std::atomic<bool>* in_place);
void remove_remembered_file(platform_file folder, const std::string& path);

// Removes every remembered file and keeps the table locked, so nothing is made or
// moved into place after it; then, when `report` holds and a report is set, runs
// it. For the stop alone: the process must end right after it, and false says it
// must end without writing out its standard output once more (the report let go
// of a console write that had not returned).
bool remove_remembered_files_for_good(bool report);

// What a stop tells before the run ends (the lines of the outputs put in place and
// not printed yet), or nothing when `report` is null. Runs on the thread that takes
// the stop, must not wait long, and returns false when it let go of a console
// write.
void report_on_stop(bool (*report)(void* context), void* context);

// Six letters and digits that differ between processes, threads and calls, given
// something that differs between processes and calls (the process id and a clock).
std::string temporary_name_suffix(std::uint64_t entropy);

// Provided by each side:

// What the open file is now, existed set: the stamp a replacement compares.
replaced_file stamp_of(platform_file file);

// Creates `path`, which must not exist yet, for writing by this process alone,
// hidden where the system marks files so, or unnamed where it can (then made as any
// new file is, since nobody can open it). *replaced holds on entry what `target` was
// when it was checked, and on return what it is. A file made on Windows is deleted
// by the system when the process ends, until move_onto gives it its name.
// When `target` is not a regular file, is no longer what was checked, or the
// process could not open it for writing, nothing is made. Sets *taken when the name was in use, so another can be
// tried.
temporary_file create_temporary_file(platform_file folder, const std::string& path, const std::string& target,
                                     bool* taken, replaced_file* replaced);

// Once the temporary file is written: gives it what an overwrite of the replaced
// file would have kept (its mode, access list and the user's extended attributes,
// and its owner where the process may set it), or, where nothing was replaced, what
// a new file in its folder gets; puts its data on the disk; and from then on it outlives the
// process. False when the data could not be put on the disk.
// `made` was created as `path` in `folder`, which `folder_path` spells, or unnamed
// there.
bool settle_temporary_file(platform_file folder, const std::string& folder_path, const temporary_file& made,
                           const std::string& path, const replaced_file& replaced);

// Moves `from` (or the unnamed file `made`, still open) onto `to` in one step, but
// only while `to` is still what `replaced` says: missing, or the same file,
// unchanged. Where the system can, the move itself refuses a file put there in
// between (Linux: RENAME_NOREPLACE or a link where nothing was, an exchange that is
// undone when what comes back is not the file checked); elsewhere it is looked at
// just before. False otherwise, with `to` left as it is and nothing named `from` left.
bool move_onto(platform_file folder, const std::string& from, const std::string& to, const replaced_file& replaced,
               const temporary_file& made);

// Removes a file, open or not.
void remove_temporary_file(platform_file folder, const char* path);

// Puts on the disk the names the folder holds, where the system needs that asked.
void sync_folder(const std::string& folder);

// Something that differs between processes and between calls (ids and clocks).
std::uint64_t name_entropy();

// From here on the system's stop requests (signals, console events) end the run
// through remove_remembered_files_for_good.
void remove_remembered_files_on_stop();

// Gives the stop requests back their earlier effect.
void stop_removing_remembered_files();

// Called after each console write: one that met a closed pipe ends the run as the
// stop requests do, where the system has such a signal.
void stop_if_output_closed();

#endif
