#include "platform/usage_box.h"

#include <windows.h>

void show_usage_box(const char* caption, const char* text) {
  // Started from File Explorer, the program has a console window made for it alone,
  // empty behind the box: it goes first. A console others share, cmd's say, stays.
  DWORD attached;
  if (GetConsoleProcessList(&attached, 1) == 1) FreeConsole();
  MessageBoxA(nullptr, text, caption, MB_OK);
}
