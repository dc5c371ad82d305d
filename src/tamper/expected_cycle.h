// The bits a JPEG still's carriers were written with: carrier j (counted
// from the first the encoder wrote) holds bit (rotation + j) mod 1024 of
// the logo, so the expected bits repeat every 1024 carriers.
#pragma once

#include <cstdint>

#include "module/watermark_module.h"
#include "module/bit_words.h"

namespace quarn {

// The cycle, run on for two more words so that any 64 bits read without
// wrapping.
struct ExpectedCycle {
  uint64_t words[(kLogoBitCount + 2 * kWordBits) / kWordBits] = {};
};

inline ExpectedCycle MakeExpectedCycle(const uint8_t *logoBits, int32_t rotation) {
  ExpectedCycle cycle;
  for (int k = 0; k < kLogoBitCount + 2 * kWordBits; ++k) {
    const uint64_t bit = logoBits[(rotation + k) % kLogoBitCount] & 1;
    cycle.words[k / kWordBits] |= bit << (k % kWordBits);
  }
  return cycle;
}

// The 64 bits carriers j, j + 1, ... were written with, the first in bit 0.
inline uint64_t ExpectedBits(const ExpectedCycle &cycle, int64_t j) {
  return BitsAt(cycle.words, j & (kLogoBitCount - 1));
}

inline uint64_t ExpectedBit(const ExpectedCycle &cycle, int64_t j) {
  const int64_t k = j & (kLogoBitCount - 1);
  return (cycle.words[k >> 6] >> (k & 63)) & 1;
}

}  // namespace quarn
