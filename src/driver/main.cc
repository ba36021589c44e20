// Program entry: the usage box when there is nothing to do, otherwise the survey
// pass over every argument, a prompt, the centering pass and a closing prompt.
#include <cstdint>
#include <cstdio>

#include "build_info.h"
#include "centering/measure_file.h"
#include "driver/centering_pass.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/replace_file.h"
#include "platform/threads.h"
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

}  // namespace

int main(int argc, char** argv) {
  prepare_standard_streams();
  if (argc < 2) {
    show_usage_box("Pendrolo", usage_text);
    return 1;
  }
  keep_freed_memory_for_reuse();

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  for (int i = 1; i < argc; ++i) measure_file(argv[i], &width, &height);
  std::printf("\nMaximum size: %ix%i\nPress Enter to continue, or Ctrl+C to exit",
              static_cast<int>(width), static_cast<int>(height));
  wait_for_key();

  const int workers = usable_cores();
  {
    const removal_on_signals removal;
    run_centering_pass(argv + 1, argc - 1, width, height, workers);
  }
  print_text("\n\nFind latest version of Pendrolo and other handy software on\n-> " PENDROLO_SITE_URL
             "\n\nPress Enter to exit");
  wait_for_key();
  return 0;
}
