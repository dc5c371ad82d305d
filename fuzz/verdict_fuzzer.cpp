// Arbitrary bytes as a still of either format: the detailed verdict must
// keep to its own rules whatever the bytes, and never read outside them.
#include <cstddef>
#include <cstdint>

#include "fuzz_module.h"
#include "verdict/still_verdict.h"
#include "verdict/verdict_reasons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quarn::fuzz::SilenceNotices();
  QuarnVerdict v;
  quarn::VerifyStillBytes(quarn::fuzz::FuzzModule(), data, static_cast<int64_t>(size), v);
  const auto reason = static_cast<QuarnReason>(v.reason);
  if (v.reason < 0 || v.reason > QUARN_REASON_TOO_MUCH_WORK ||
      v.verdict != quarn::ReasonEntry(reason).verdict) {
    __builtin_trap();
  }
  for (unsigned char bit : v.logo) {
    if (bit > QUARN_LOGO_UNKNOWN) __builtin_trap();
  }
  if (v.positionsVoted < 0 || v.positionsVoted > quarn::kLogoBitCount ||
      v.carriers < v.positionsVoted || v.minVotes > v.medianVotes) {
    __builtin_trap();
  }
  // Intact only with every rule met.
  if (v.verdict == QUARN_VERDICT_INTACT &&
      (v.tamper != 0 || v.logoMatches != 1 || v.mismatchedPositions != 0 ||
       v.minVotes < quarn::kLeastVotesPerPosition)) {
    __builtin_trap();
  }
  return 0;
}
