#include "platform/usage_box.h"

#include <windows.h>

void show_usage_box(const char* caption, const char* text) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}
