// Eight bytes of a scan's data as one word, the first byte the most significant, as
// the codes run: one load or store where a loop of bytes would be eight.
#ifndef PENDROLO_CODEC_BIG_ENDIAN_H_
#define PENDROLO_CODEC_BIG_ENDIAN_H_

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/jpeg.h"

inline std::uint64_t load_be64(const JOCTET* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

inline void store_be64(JOCTET* p, std::uint64_t v) {
  if (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

#endif
