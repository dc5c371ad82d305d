#include "jpeg/logged_votes.h"

#include <algorithm>

namespace quarn {

namespace {

// Bits of one byte, each in a byte of its own: byte j of the result is bit j.
inline uint64_t SpreadBits(uint64_t byte) {
  const uint64_t picked = (byte * 0x0101010101010101u) & 0x8040201008040201u;
  return ((picked + 0x7F7F7F7F7F7F7F7Fu) >> 7) & 0x0101010101010101u;
}

}  // namespace

void CountLoggedVotes(const CarrierLog &log, VoteTable &table, int32_t &cursor) {
  const int64_t n = log.carrierCount;
  constexpr int kWordsPerCycle = kLogoBitCount / kWordBits;
  // Entry e's ones since the last flush in byte e % 8 of lanes[e / 8]: word
  // w's 64 carriers add to entries from 64w mod 1024 on, so a byte gains at
  // most one per cycle of 16 words, and 255 cycles fill it.
  uint64_t lanes[kLogoBitCount / 8] = {};
  int32_t ones[kLogoBitCount] = {};
  const auto flush = [&lanes, &ones] {
    for (int e = 0; e < kLogoBitCount; ++e) {
      ones[e] += static_cast<int32_t>((lanes[e / 8] >> (8 * (e % 8))) & 0xFF);
    }
    std::fill(lanes, lanes + kLogoBitCount / 8, uint64_t{0});
  };
  const int64_t words = (n + kWordBits - 1) / kWordBits;
  for (int64_t w = 0; w < words; ++w) {
    // Bits from the count on are zero.
    const uint64_t word = log.bits[w];
    uint64_t *at = lanes + (w % kWordsPerCycle) * (kWordBits / 8);
    for (int b = 0; b < kWordBits / 8; ++b) at[b] += SpreadBits((word >> (8 * b)) & 0xFF);
    if ((w + 1) % (255 * kWordsPerCycle) == 0) flush();
  }
  flush();
  // Entry e counts every carrier k with k mod 1024 = e.
  for (int e = 0; e < kLogoBitCount; ++e) {
    const auto carriers = static_cast<int32_t>((n >> 10) + (e < (n & (kLogoBitCount - 1))));
    table.entries[e].ones += ones[e];
    table.entries[e].zeros += carriers - ones[e];
  }
  cursor = static_cast<int32_t>(n & (kLogoBitCount - 1));
}

}  // namespace quarn
