// Inside the Windows side: text between UTF-16, which the console and the system
// speak, and the process's code page, which the program's paths are in (UTF-8 under
// its manifest).
#ifndef PENDROLO_PLATFORM_WIN32_CODE_PAGE_H_
#define PENDROLO_PLATFORM_WIN32_CODE_PAGE_H_

#include <string>

// `text`, in `code_page`, as UTF-16; and UTF-16 in `code_page`, where a character
// the code page lacks becomes its default character.
std::wstring to_utf16(const std::string& text, unsigned code_page);
std::string from_utf16(const std::wstring& text, unsigned code_page);

// `text`, in `code_page`, as the console takes it: UTF-16 with each line feed after
// a carriage return, so names show in the user's characters whatever the console's
// own code page.
std::wstring console_units(const std::string& text, unsigned code_page);

// `wide` spelled in `code_page`. False when it cannot be spelled there exactly (a
// character outside the code page, which a best-fit conversion would turn into a
// look-alike, or text that is no UTF-16); `out` then holds a spelling for messages
// only.
bool spell_exactly(const wchar_t* wide, unsigned code_page, std::string* out);

#endif
