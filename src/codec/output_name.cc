#include "codec/output_name.h"

#include "codec/processing_failure.h"
#include "platform/file_io.h"

std::string make_output_name(const char* input_path) {
  // Named for the file the system opens: on Windows a.jpg. is a.jpg.
  std::string name = opened_path(input_path);
  const path_marks marks = find_path_marks(name);
  const std::string::size_type slash = marks.last_separator, dot = marks.last_dot;
  if (slash == std::string::npos && dot == std::string::npos) throw check_failure;
  bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (has_extension) name.erase(dot);
  name += "-center.jpg";
  return name;
}
