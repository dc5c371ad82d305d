/*
 * Reduces per-position zero and one votes to a logo and figures for their strength, and compares
 * such a logo with an expected one.
 */
#include "verdict/vote_evidence.h"

#include <algorithm>

namespace quarn {

void SummariseVotes(const VoteTable &table, int rotation, QuarnVerdict &out) {
  int64_t votes[kLogoBitCount];
  out.carriers = 0;
  out.positionsVoted = 0;
  out.mismatchedPositions = 0;
  for (int i = 0; i < kLogoBitCount; ++i) {
    const int64_t zeros = table.entries[i].zeros, ones = table.entries[i].ones;
    votes[i] = zeros + ones;
    out.carriers += votes[i];
    if (votes[i] > 0) ++out.positionsVoted;
    // A 3 to 1 split counts here though it decides the logo bit; 0 to 0 does not, though it leaves
    // the bit unknown.
    if (zeros > 0 && ones > 0) ++out.mismatchedPositions;
    // The majority, where there is one: the logo an altered still still
    // mostly carries.
    out.logo[(i + rotation) % kLogoBitCount] =
        zeros == ones ? QUARN_LOGO_UNKNOWN : ones > zeros ? 1 : 0;
  }
  // Sorting loses which position a count belongs to, so it must follow the loop.
  std::sort(votes, votes + kLogoBitCount);
  out.minVotes = static_cast<int>(std::min<int64_t>(votes[0], INT32_MAX));
  const int64_t median =
      (votes[kLogoBitCount / 2 - 1] + votes[kLogoBitCount / 2]) / 2;
  out.medianVotes = static_cast<int>(std::min<int64_t>(median, INT32_MAX));
}

bool LogoMatches(const QuarnVerdict &verdict, const uint8_t *logo) {
  // Reads kLogoBitCount bytes from logo, which must hold that many.
  return std::equal(verdict.logo, verdict.logo + kLogoBitCount, logo);
}

}  // namespace quarn
