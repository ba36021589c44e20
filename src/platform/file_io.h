// The file calls the rest of the program makes, and how paths are read: over POSIX
// descriptors on Linux (platform/linux/), over Win32 handles on Windows
// (platform/win32/). Inputs open only when they name a regular file; reads and
// writes either move every byte asked for or report how many they moved, never a
// partial count on a mere interruption.
#ifndef PENDROLO_PLATFORM_FILE_IO_H_
#define PENDROLO_PLATFORM_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>

// A descriptor, or a HANDLE; -1 is no file on both (INVALID_HANDLE_VALUE).
typedef std::intptr_t platform_file;
const platform_file invalid_platform_file = -1;

// Where the last folder separator and the last '.' of `path` stand, or npos. The
// separator is '/' on Linux; on Windows it is '\' or '/', and the path is read in
// the ANSI code page, so the second byte of a double-byte character is never taken
// for a separator or a dot.
struct path_marks {
  std::string::size_type last_separator;
  std::string::size_type last_dot;
};
path_marks find_path_marks(const std::string& path);

// The path as the system opens it: on Windows without the dots and spaces that end
// its last component, which Windows drops (a.jpg. opens a.jpg) unless the path has
// the \\?\ form; elsewhere the path as it is.
std::string opened_path(const std::string& path);

// The folder a path names its last component in ("." for a bare name).
std::string folder_of(const std::string& path);

// The path of `name` in the folder that holds `path`, spelled as `path` spells that
// folder, separator included.
std::string sibling_path(const std::string& path, const std::string& name);

// The last component of `path`: what sibling_path puts another name in place of.
std::string last_component(const std::string& path);

// A regular file opened for reading, or invalid_platform_file when the path names
// nothing, a folder, a device or anything else that is not a regular file. On
// Windows others may read the file while it is open but not write it, and a file
// another process has open for writing cannot be opened.
// The path is held as an input is (hold_argument, hold_beside): a link on the way
// that may not be followed opens nothing either.
platform_file open_for_reading(const char* path);

// The file's size in bytes, all 64 bits of it.
std::uint64_t file_size(platform_file file);

// Reads up to `size` bytes, stopping early only at the end of the file or on an
// error; returns the count read.
std::size_t read_fully(platform_file file, void* buffer, std::size_t size);

// Reads up to `size` bytes from `offset` on, as read_fully does, whatever the reading
// position; on Windows the position is left after them.
std::size_t read_at(platform_file file, std::uint64_t offset, void* buffer, std::size_t size);

// Another handle to the open file `file`, for reads at offsets (read_at) on other
// threads beside the reads through `file`; invalid_platform_file when none can be
// had. Closed with close_file.
platform_file reopen_for_reading(platform_file file);

// Moves the reading position `bytes` forward without reading them; false on an error.
bool skip_forward(platform_file file, std::uint64_t bytes);

// Writes all `size` bytes unless an error stops it; returns the count written.
// Writing to invalid_platform_file writes nothing.
std::size_t write_fully(platform_file file, const void* buffer, std::size_t size);

// Asks the system to begin writing to the disk what was written to `file` so far,
// and returns without waiting for it: the sync before the output takes its name then
// finds little left to do, rather than the whole file. Nothing on Windows, which has
// no such request; errors are left for the sync to report.
void start_writing_out(platform_file file);

// False when the system reports an error that only closing shows (a deferred write
// that failed). Closing invalid_platform_file does nothing and succeeds.
bool close_file(platform_file file);

// Which file a path leads to, links followed: two paths with equal identities name
// the same file (device and inode; volume serial and file index on Windows).
struct file_identity {
  std::uint64_t device;
  std::uint64_t inode;
};
bool operator<(const file_identity& a, const file_identity& b);
bool operator==(const file_identity& a, const file_identity& b);

// The identity of an open file.
file_identity identity_of(platform_file file);

// The size in bytes of the file a path leads to, links followed; 0 when there is none.
std::uint64_t size_of(const char* path);

// What a path leads to, links followed.
enum path_kind { path_missing, path_regular_file, path_other };
path_kind look_at(const char* path, file_identity* identity);

// The name `path` leads to once its symbolic links are followed, one link after
// another as an open follows them (a link that leads nowhere yet leads to the name it
// holds); the path itself when it is no link. False when a link of the chain may not
// be followed: it belongs to another user than this process's, and either leads to
// no file of that user's own (so it could steer this process's write onto a file
// that user may not write), or stands in a folder that is sticky and writable by
// everyone and does not belong to the folder's owner either (so anyone may have
// planted it there). Windows has no such links: there it is always true.
bool follow_links(const char* path, std::string* name);

// A name as one file's work holds it: the folder that holds it, opened once by a
// walk of the path's folders one component at a time, each symbolic link met on the
// way followed by hand and only where follow_links would follow it, and the name of
// its last component there. Every later step (reading, looking, the temporary file,
// the move) names the file relative to the held folder, so a folder renamed or
// swapped for a link meanwhile changes nothing the work does. Windows has no such
// links: no folder is held there and `name` is the whole path.
struct held_name {
  platform_file folder = invalid_platform_file;
  std::string name;
  std::string folder_path;  // the folder as the path and its links spell it, for calls that take a path

  held_name() = default;
  ~held_name();
  held_name(held_name&& other) noexcept;
  held_name& operator=(held_name&& other) noexcept;
  held_name(const held_name&) = delete;
  held_name& operator=(const held_name&) = delete;
};

enum hold_outcome {
  name_held,     // the folder is held (the name itself may not exist)
  name_missing,  // a folder on the way is not there, or is no folder
  name_refused   // a link on the way may not be followed
};

// Holds the folder `path` names its last component in, that component kept as it
// is spelled, a link or not.
hold_outcome hold_argument(const char* path, held_name* held);

// Holds `name`, one component, in the folder `argument` holds: a link there is
// followed under the same rule, the name held then being the one it leads to, in
// that link's folder.
hold_outcome hold_beside(const held_name& argument, const std::string& name, held_name* held);

// Both in one: the name `path` leads to, held.
hold_outcome hold_path(const char* path, held_name* held);

// open_for_reading, look_at and size_of, of a held name; a link in its place since
// it was held is not followed.
platform_file open_held_for_reading(const held_name& held);
path_kind look_at_held(const held_name& held, file_identity* identity);
std::uint64_t size_of_held(const held_name& held);

// Names one file for the length of a run, whether or not it exists yet: an existing
// file by its identity, a missing one by its folder's identity and its last
// component, after any link that leads to it. Two paths that lead to the same file,
// or would create the same one, have equal keys.
struct name_key {
  file_identity id;
  std::string last;  // empty for an existing file
};
bool operator==(const name_key& a, const name_key& b);
name_key key_of(const char* path);

#endif
