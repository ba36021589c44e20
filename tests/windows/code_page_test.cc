// Text between UTF-16 and a code page, as the Windows side converts it. Under wine
// nothing shows what a console received, and the program's manifest makes every
// code page UTF-8, so the conversions are checked on their own: console text in
// UTF-16 with CR LF, and arguments that a code page other than UTF-8 cannot spell.
// Prints "N passed, N failed"; exits 1 when a case fails.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/code_page.h"

namespace {

int passed = 0, failed = 0;

void check(bool ok, const char* label) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", label);
  }
}

}  // namespace

int main() {
  struct console_case {
    const char* label;
    std::string text;
    unsigned code_page;
    std::wstring units;
  };
  const console_case console_cases[] = {
      {"names_in_utf8", "Zdj\xC4\x99" "cie \xD0\x9F\xD1\x80\xD0\xB8 \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x98\x80\n", CP_UTF8,
       L"Zdj\u0119cie \u041f\u0440\u0438 \u5199\u771f \U0001F600\r\n"},
      {"line_ends", "a\nb\n\nc", CP_UTF8, L"a\r\nb\r\n\r\nc"},
      {"prompt_without_line_end", "\nMaximum size: 1x2\nPress Enter", CP_UTF8, L"\r\nMaximum size: 1x2\r\nPress Enter"},
      {"ansi_code_page_1250", "Zdj\xEA" "cie\n", 1250, L"Zdj\u0119cie\r\n"},
  };
  for (const console_case& c : console_cases) check(console_units(c.text, c.code_page) == c.units, c.label);

  struct spelling_case {
    const char* label;
    std::wstring wide;
    unsigned code_page;
    bool exact;
    std::string spelled;  // when exact
  };
  const spelling_case spelling_cases[] = {
      {"utf8_takes_every_name", L"Zdj\u0119cie \u041f \u5199 \U0001F600 x\uFF0Fy.jpg", CP_UTF8, true,
       "Zdj\xC4\x99" "cie \xD0\x9F \xE5\x86\x99 \xF0\x9F\x98\x80 x\xEF\xBC\x8Fy.jpg"},
      {"utf8_refuses_a_lone_surrogate", L"a\xD800.jpg", CP_UTF8, false, ""},
      {"1250_spells_polish", L"Zdj\u0119cie.jpg", 1250, true, "Zdj\xEA" "cie.jpg"},
      {"1252_has_no_e_ogonek", L"Zdj\u0119cie.jpg", 1252, false, ""},
      {"1252_has_no_fullwidth_solidus", L"x\uFF0Fy.jpg", 1252, false, ""},
      {"1252_has_no_cyrillic", L"\u041f\u0440\u0438.jpg", 1252, false, ""},
      {"1252_spells_plain_names", L"beach.jpg", 1252, true, "beach.jpg"},
  };
  for (const spelling_case& c : spelling_cases) {
    std::string out;
    const bool exact = spell_exactly(c.wide.c_str(), c.code_page, &out);
    check(exact == c.exact && (!c.exact || out == c.spelled), c.label);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
