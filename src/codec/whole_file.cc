#include "codec/whole_file.h"

#include "codec/processing_failure.h"

heap_block load_whole_file(platform_file file, std::uint32_t* size) {
  std::uint64_t full_size = file_size(file);
  // Reading only the low 32 bits of a larger size would decode a truncated image
  // as if it were the whole file.
  if (full_size > UINT32_MAX) throw check_failure;
  std::uint32_t n = static_cast<std::uint32_t>(full_size);
  heap_block image = allocate_block(n);
  if (read_fully(file, image.get(), n) != n) throw check_failure;
  *size = n;
  return image;
}
