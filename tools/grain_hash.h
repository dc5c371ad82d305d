// A well-mixed 32-bit hash, for synthetic pictures whose grain repeats
// exactly without a generator's state.
#pragma once

#include <cstdint>

namespace quarn::tools {

inline uint32_t GrainHash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

}  // namespace quarn::tools
