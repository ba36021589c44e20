// Program entry: the usage box when there is nothing to do, otherwise the survey
// pass over every argument, a prompt, the centering pass and a closing prompt.
#include <cstddef>
#include <cstdint>
#include <string>

#include "build_info.h"
#include "centering/header_stage.h"
#include "centering/measure_file.h"
#include "driver/centering_pass.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/output_file.h"
#include "platform/stop.h"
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
  const program_arguments args = read_program_arguments(argc, argv);
  if (args.paths.empty()) {
    show_usage_box("Pendrolo", usage_text);
    return 1;
  }
  keep_freed_memory_for_reuse();

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  for (std::size_t i = 0; i < args.paths.size(); ++i) {
    if (args.exact[i])
      measure_file(args.paths[i].c_str(), &width, &height);
    else
      print_text(failure_line(args.paths[i].c_str()));
  }
  print_text("\nMaximum size: " + std::to_string(static_cast<int>(width)) + "x" +
             std::to_string(static_cast<int>(height)) + "\nPress Enter to continue, or Ctrl+C to exit");
  wait_for_key();

  const int workers = usable_cores();
  {
    const stop_handling stops;
    run_centering_pass(args, width, height, workers);
    sync_output_folders();
  }
  print_text("\n\nFind latest version of Pendrolo and other handy software on\n-> " PENDROLO_SITE_URL
             "\n\nPress Enter to exit");
  wait_for_key();
  return 0;
}
