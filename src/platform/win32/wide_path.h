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

#endif
