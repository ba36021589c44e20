// Program entry: the usage box when there is nothing to do, otherwise the survey
// pass over every argument, a prompt, the centering pass and a closing prompt.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "build_info.h"
#include "centering/center_file.h"
#include "centering/measure_file.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/usage_box.h"

// Kept in the executable so `strings` and file managers can tell what it is.
extern const char pendrolo_version_record[] =
    "Pendrolo " PENDROLO_VERSION " - " PENDROLO_DESCRIPTION;

namespace {

const char usage_text[] =
    "This application centeres images in JPG format.\n\nHow to use it:\n"
    "Drag and drop JPG files on this application in Windows Explorer.\n-or-\n"
    "Type the full path to files as parameters on command line.\n\n\nMore info on "
    PENDROLO_INFO_URL;

// On a terminal every message must be on the screen before the prompt waits; into a
// file or pipe, output is buffered and reading input does not flush it.
void set_up_standard_output() {
  if (isatty(STDOUT_FILENO))
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  else
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

// One byte, white space included, so the line feed of Enter counts. The key is never
// looked at, and at the end of input the read returns at once.
void wait_for_enter() {
  char key;
  static_cast<void>(std::scanf("%c", &key));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    show_usage_box("Pendrolo", usage_text);
    return 1;
  }
  set_up_standard_output();
  keep_freed_memory_for_reuse();

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  for (int i = 1; i < argc; ++i) measure_file(argv[i], &width, &height);
  std::printf("\nMaximum size: %ix%i\nPress Enter to continue, or Ctrl+C to exit",
              static_cast<int>(width), static_cast<int>(height));
  wait_for_enter();

  // Taken after the prompt, so the check sees the files as pass 2 finds them.
  const std::vector<file_identity> inputs = identify_files(argv + 1, argc - 1);
  for (int i = 1; i < argc; ++i) center_file(argv[i], width, height, inputs);
  std::printf("\n\nFind latest version of Pendrolo and other handy software on\n-> "
              PENDROLO_SITE_URL "\n\nPress Enter to exit");
  wait_for_enter();
  return 0;
}
