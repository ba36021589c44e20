// The file calls the rest of the program makes, over POSIX descriptors.
// Inputs open only when they name a regular file; reads and writes either move every
// byte asked for or report how many they moved, never a partial count on a mere
// interruption.
#ifndef PENDROLO_PLATFORM_FILE_IO_H_
#define PENDROLO_PLATFORM_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <vector>

typedef int platform_file;
const platform_file invalid_platform_file = -1;

// A regular file opened for reading, or invalid_platform_file when the path names
// nothing, a folder, a device or anything else that is not a regular file.
platform_file open_for_reading(const char* path);

// The file's size in bytes, all 64 bits of it.
std::uint64_t file_size(platform_file file);

// Reads up to `size` bytes, stopping early only at the end of the file or on an
// error; returns the count read.
std::size_t read_fully(platform_file file, void* buffer, std::size_t size);

// Creates or truncates `path` for writing (mode 0666 less the umask).
// Returns invalid_platform_file when it cannot be created.
platform_file create_for_writing(const char* path);

// Writes all `size` bytes unless an error stops it; returns the count written.
// Writing to invalid_platform_file writes nothing.
std::size_t write_fully(platform_file file, const void* buffer, std::size_t size);

void close_file(platform_file file);

// Which file a path leads to, links followed: two paths with equal identities name
// the same file.
struct file_identity {
  std::uint64_t device;
  std::uint64_t inode;
};
bool operator<(const file_identity& a, const file_identity& b);

// The identities of those of `paths` that exist, sorted.
std::vector<file_identity> identify_files(char* const* paths, int count);

// Whether `path` leads to one of `identities` (sorted, as identify_files makes them).
bool is_one_of(const char* path, const std::vector<file_identity>& identities);

#endif
