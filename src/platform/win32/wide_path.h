// Inside the Windows side: paths as the wide file calls take them. The program's
// paths are in the process's code page (UTF-8 under its manifest); the ANSI calls
// stop at 260 characters, the wide ones with the \\?\ form do not.
#ifndef PENDROLO_PLATFORM_WIN32_WIDE_PATH_H_
#define PENDROLO_PLATFORM_WIN32_WIDE_PATH_H_

#include <string>

// `path` in UTF-16. One too long for the ordinary form once made absolute (a long
// path, or a short one in a deep current folder) is made absolute and given the
// \\?\ form (\\?\UNC\ for a share, \\?\ for the device form \\.\), which takes
// '\' alone as its separator.
std::wstring wide_path(const std::string& path);

// The same for a path in UTF-16 already.
std::wstring long_form(const std::wstring& path);

// `name` as a volume compares it: each UTF-16 unit in its upper case, as Unicode
// gives it whatever the user's language, so ς and σ are both Σ, as exFAT's and NTFS's
// up-case tables have them (the system's own file-name casing keeps ς apart under
// wine). Where a volume's table is older or leaves a letter alone, this folds a
// little more than the volume: two names taken for one wait for each other, and
// neither overwrites the other.
std::wstring upper_case(const std::wstring& name);

#endif
