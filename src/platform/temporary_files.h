// Inside the platform layer: the table of temporary files under way, which is
// emptied from the disk when the run is stopped, the outputs already in place by
// argument, the random part of the temporary names, and the few calls each side of
// the layer provides for output_file.
//
// Every change to the table, the creation of a file and its move into place
// included, happens under one lock, and a stop takes that lock for good: a
// temporary file is either made and remembered before the stop removes what is
// remembered, or never made; an output is either moved and noted in place, or
// never moved.
#ifndef PENDROLO_PLATFORM_TEMPORARY_FILES_H_
#define PENDROLO_PLATFORM_TEMPORARY_FILES_H_

#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "platform/output_file.h"

// Names below are of files in the target's folder, a folder held as held_name
// holds one; on Windows, which holds none, they are whole paths.

// Makes out's file with create_temporary_file and remembers it when it has a name,
// and the folder it is made in, for sync_output_folders. Once the run is stopping
// it waits for the end instead and never returns.
void create_remembered_file(output_file* out, bool* taken);

// Moves out's file onto its target with move_onto and forgets it. Once the move is
// made, and in the same step as far as a stop can tell, notes the output of its
// argument in place.
bool move_remembered_file(const output_file& out);

// Removes out's file, which has its temporary name, and forgets it.
void remove_remembered_file(const output_file& out);

// Removes every remembered file and keeps the table locked, so nothing is made or
// moved into place after it; then, when `report` holds and a report is set, runs
// it. For the stop alone: the process must end right after it, and false says it
// must end without writing out its standard output once more (the report let go
// of a console write that had not returned).
bool remove_remembered_files_for_good(bool report);

// Six letters and digits that differ between processes, threads and calls, given
// something that differs between processes and calls (the process id and a clock).
std::string temporary_name_suffix(std::uint64_t entropy);

// Provided by each side:

// Creates out->temporary, which must not exist yet, for writing by this process
// alone, hidden where the system marks files so, or unnamed where it can (then
// made as any new file is, since nobody can open it). A file made on Windows is
// deleted by the system when the process ends, until move_onto gives it its name.
// When the target is not a regular file, is no longer out->checked, or the process
// could not open it for writing, nothing is made. Once made, sets `file`,
// `earlier` and the state (output_unnamed or output_temporary), and only then;
// sets *taken when the name was in use, so another can be tried.
void create_temporary_file(output_file* out, bool* taken);

// Once out's file is written: gives it what an overwrite of the earlier file would
// have kept (its mode, access list and the user's extended attributes, and its
// owner where the process may set it), or, where nothing was replaced, what a new
// file in its folder gets; puts its data on the disk; and from then on it outlives
// the process. False when the data could not be put on the disk.
bool settle_temporary_file(const output_file& out);

// Moves out's file (by its temporary name, or unnamed and still open) onto its
// target in one step, but only while the target is still what was checked:
// missing, or the same file, unchanged. Where the system can, the move itself
// refuses a file put there in between (Linux: RENAME_NOREPLACE or a link where
// nothing was, an exchange that is undone when what comes back is not the file
// checked); elsewhere it is looked at just before. False otherwise, with the
// target left as it is and an unnamed file left without a name.
bool move_onto(const output_file& out);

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
