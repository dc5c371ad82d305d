// Words of bits, as the carrier log packs carriers' low bits and the map
// packs the bits they were written with: bit k of a sequence is bit k % 64
// of word k / 64.
#pragma once

#include <cstdint>

namespace quarn {

constexpr int kWordBits = 64;

// 64 bits of words from bit position at on, the first in bit 0. Reads the
// word after the one holding bit at whenever at is not word-aligned.
inline uint64_t BitsAt(const uint64_t *words, int64_t at) {
  const int64_t w = at >> 6;
  const int b = static_cast<int>(at & 63);
  return b == 0 ? words[w] : (words[w] >> b) | (words[w + 1] << (kWordBits - b));
}

// The low n bits set (all 64 from n = 64 on).
inline uint64_t LowBits(int64_t n) {
  return n >= kWordBits ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// Without a processor-specific build the compiler's popcount is a call.
inline int Popcount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

}  // namespace quarn
