// Inside the platform layer: the table of temporary files under way, which a signal
// or console handler removes when the run is stopped, the random part of their
// names, and the few calls each side of the layer provides for replace_file.
#ifndef PENDROLO_PLATFORM_TEMPORARY_FILES_H_
#define PENDROLO_PLATFORM_TEMPORARY_FILES_H_

#include <cstdint>
#include <string>

#include "platform/file_io.h"

// Makes room for `count` files at once; call once, before the first.
void make_temporary_file_table(int count);

// Remembers `path` before the file is created; returns its slot, or -1 when there
// is no room (or no table), in which case the file is simply not removed on a stop.
int remember_temporary_file(const std::string& path);

// Forgets the file in `slot` (nothing for -1), once it was moved or removed.
void forget_temporary_file(int slot);

// Calls remove_file on every file remembered. Reads only what is complete, takes no
// lock and allocates nothing, so a signal handler may call it.
void remove_remembered_files(void (*remove_file)(const char* path));

// Six letters and digits that differ between processes, threads and calls, given
// something that differs between processes and calls (the process id and a clock).
std::string temporary_name_suffix(std::uint64_t entropy);

// Provided by each side:

// What `path` will replace: the file a symbolic link leads to, so the link stays a
// link; else the path itself.
std::string replacement_target(const char* path);

// Creates `path`, which must not exist yet, for writing by this process alone, with
// the mode a new file gets; hidden where the system marks files so. Sets *taken when
// the name was in use, so another can be tried.
platform_file create_temporary_file(const std::string& path, bool* taken);

// Moves `from` onto `to`, replacing what `to` named, in one step.
bool move_onto(const std::string& from, const std::string& to);

// Removes a file; safe in a signal or console handler.
void remove_temporary_file(const char* path);

// Something that differs between processes and between calls (ids and clocks).
std::uint64_t name_entropy();

// From here on the system's stop requests (signals, console events) remove the
// remembered files first and then end the process as they would have.
void remove_remembered_files_on_stop();

#endif
