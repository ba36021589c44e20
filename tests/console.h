// The console text of a run, built from the lines of its two passes, for tests that
// compare a run's output to the byte.
#ifndef PENDROLO_TESTS_CONSOLE_H_
#define PENDROLO_TESTS_CONSOLE_H_

#include <cstdlib>
#include <string>

#include "build_info.h"

inline std::string image_line(unsigned w, unsigned h, const std::string& path) {
  return " Image: " + std::to_string(w) + "x" + std::to_string(h) + " ... " + path + "\n";
}
inline std::string centered_line(const std::string& path) {
  return " Picture centered: " + path + "\n";
}
inline std::string error_line(const std::string& path) {
  return "Error occured while processing: " + path + "\n";
}

inline std::string first_prompt(unsigned w, unsigned h) {
  return "\nMaximum size: " + std::to_string(w) + "x" + std::to_string(h) +
         "\nPress Enter to continue, or Ctrl+C to exit";
}

// The address the tool under test was built with: this build's, or the one given in
// PENDROLO_TEST_SITE_URL for another build.
inline std::string closing_note() {
  const char* url = std::getenv("PENDROLO_TEST_SITE_URL");
  return std::string("\n\nFind latest version of Pendrolo and other handy software on\n-> ") +
         (url ? url : PENDROLO_SITE_URL) + "\n\nPress Enter to exit";
}

// Everything a run prints.
inline std::string console(const std::string& survey, unsigned w, unsigned h,
                           const std::string& centering) {
  return survey + first_prompt(w, h) + centering + closing_note();
}

#endif
