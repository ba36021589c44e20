#include "codec/output_name.h"

#include "codec/processing_failure.h"

std::string make_output_name(const char* input_path) {
  std::string name(input_path);
  // Bytewise search is safe: in UTF-8 and the common double-byte encodings neither
  // '/' nor '.' occurs inside a multibyte character.
  std::string::size_type slash = name.rfind('/');
  std::string::size_type dot = name.rfind('.');
  if (slash == std::string::npos && dot == std::string::npos) throw check_failure;
  bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (has_extension) name.erase(dot);
  name += "-center.jpg";
  return name;
}
