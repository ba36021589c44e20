/*
 * Writes the caption, a blank line and the text to standard error.
 */
#include "platform/usage_box.h"

#include <cstdio>

void show_usage_box(const char* caption, const char* text) {
  std::fprintf(stderr, "%s\n\n%s\n", caption, text);
}
