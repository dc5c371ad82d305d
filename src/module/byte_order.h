// Little-endian fields of the file formats.
#pragma once

#include <cstdint>

namespace quarn {

// Stores and loads unsigned values low byte first, the wider functions built from the narrower
// ones; working byte by byte, they need no alignment of p and do not depend on the host's byte
// order.
inline void PutLe16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLe32(uint8_t *p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

inline uint32_t GetLe16(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

inline uint32_t GetLe32(const uint8_t *p) {
  return GetLe16(p) | GetLe16(p + 2) << 16;
}

inline void PutLe64(uint8_t *p, uint64_t v) {
  PutLe32(p, static_cast<uint32_t>(v));
  PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline uint64_t GetLe64(const uint8_t *p) {
  return GetLe32(p) | uint64_t{GetLe32(p + 4)} << 32;
}

}  // namespace quarn
