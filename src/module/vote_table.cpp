#include "module/vote_table.h"

namespace quarn {

bool VoteDecision(const VoteTable &table, uint8_t *bits) {
  bool tampered = false;
  for (int i = 0; i < kLogoBitCount; ++i) {
    int32_t zeros = table.entries[i].zeros;
    int32_t ones = table.entries[i].ones;
    if (zeros == ones) continue;
    if (zeros > 0 && ones > 0) {
      tampered = true;
      // The minority bit: the result is replaced by noise in any case.
      bits[i] = zeros > ones ? 1 : 0;
    } else {
      bits[i] = ones > 0 ? 1 : 0;
    }
  }
  return tampered;
}

}  // namespace quarn
