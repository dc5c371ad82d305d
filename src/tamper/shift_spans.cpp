#include "tamper/shift_spans.h"

#include <algorithm>

#include "module/bit_words.h"
#include "module/module_memory.h"
#include "module/watermark_module.h"
#include "tamper/map_settings.h"

namespace quarn {

namespace {

// How far apart two shifts are, modulo the cycle.
int64_t CyclicDistance(int64_t a, int64_t b) {
  const int64_t d = (a - b) & (kLogoBitCount - 1);
  return std::min(d, kLogoBitCount - d);
}

class SpanSearch {
 public:
  SpanSearch(const CarrierLog &log, const ExpectedCycle &cycle, const int64_t *starts)
      : log_(log), cycle_(cycle), starts_(starts) {}

  // Of block b's carriers that shifts mine and other expect differently,
  // how many more fit mine.
  int64_t Support(int64_t b, int64_t mine, int64_t other) const {
    const uint64_t mask = LowBits(log_.blocks[b].carriers);
    const uint64_t observed = BitsAt(log_.bits, starts_[b]);
    const uint64_t a = observed ^ ExpectedBits(cycle_, starts_[b] - mine);
    const uint64_t o = observed ^ ExpectedBits(cycle_, starts_[b] - other);
    const uint64_t telling = (a ^ o) & mask;
    return Popcount(~a & telling) - Popcount(~o & telling);
  }

  // Whether block b's carriers tell shift mine from other and from every
  // shift within the window of it, where a re-save's drift may have taken
  // it (map_settings.h): a shift a logo row or two from the one in force
  // fits nearly as well, and a path that slipped to it must not confirm it.
  bool Confirms(int64_t b, int64_t mine, int64_t other) const {
    const int64_t n = log_.blocks[b].carriers;
    const uint64_t mask = LowBits(n);
    const uint64_t a = BitsAt(log_.bits, starts_[b]) ^ ExpectedBits(cycle_, starts_[b] - mine);
    if (Popcount(a & mask) * kConfirmingShare > n) return false;
    for (int64_t d = -kRivalDrift; d <= kRivalDrift; ++d) {
      if (Support(b, mine, other + d) < kConfirmingCarriers) return false;
    }
    return true;
  }

  // The span's end at end, towards other end far, drawn in over the blocks
  // that lean to mine, up to the first that leans to other: those fit the
  // shift of their side, short of confirming it.
  int64_t DrawIn(int64_t end, int64_t far, int64_t mine, int64_t other) const {
    const int64_t step = far > end ? 1 : -1;
    int64_t drawn = end;
    for (int64_t b = end + step; b != far; b += step) {
      if (log_.blocks[b].carriers == 0) continue;
      const int64_t support = Support(b, mine, other);
      if (support < 0) break;
      if (support > 0) drawn = b;
    }
    return drawn;
  }

  // The nearest block with carriers from b on in direction step, within
  // kSpanReach of them, that confirms mine against other; -1 for none, or
  // where one confirms other first: the path then made a detour the
  // carriers do not follow.
  int64_t Confirming(int64_t b, int64_t step, int64_t mine, int64_t other) const {
    for (int64_t seen = 0; b >= 0 && b < log_.blockCount && seen < kSpanReach; b += step) {
      if (log_.blocks[b].carriers == 0) continue;
      ++seen;
      if (Confirms(b, mine, other)) return b;
      if (Confirms(b, other, mine)) return -1;
    }
    return -1;
  }

  // Where a re-save could have moved the shift in blocks [first, end).
  int64_t Edges(int64_t first, int64_t end) const {
    int64_t edges = 0;
    for (int64_t k = first; k < end; ++k) {
      edges += Popcount(log_.edges[k].lowest) + Popcount(log_.edges[k].shortBefore);
    }
    return edges;
  }

 private:
  const CarrierLog &log_;
  const ExpectedCycle &cycle_;
  const int64_t *starts_;
};

// The MCU row a block lies in.
int64_t McuRow(const CarrierLog &log, const CarrierBlock &block) {
  return block.row / std::max(log.vSampling[block.component], 1);
}

}  // namespace

bool FindJumpSpans(const CarrierLog &log, const ExpectedCycle &cycle, const BlockShift *shifts,
                   uint8_t *spanned) {
  const int64_t blocks = std::max<int64_t>(log.blockCount, 0);
  auto *starts = static_cast<int64_t *>(AllocateArray(static_cast<size_t>(blocks) + 1,
                                                      sizeof(int64_t)));
  if (starts == nullptr) return false;
  starts[0] = 0;
  for (int64_t b = 0; b < blocks; ++b) starts[b + 1] = starts[b] + log.blocks[b].carriers;
  std::fill(spanned, spanned + blocks, uint8_t{0});
  const SpanSearch search(log, cycle, starts);
  int64_t before = -1;  // the last block with carriers
  for (int64_t b = 0; b < blocks; ++b) {
    if (log.blocks[b].carriers == 0) continue;
    const int64_t prior = before;
    before = b;
    if (prior < 0) continue;
    const int64_t from = shifts[prior].shift, to = shifts[b].shift;
    // Only a fall: carriers taken away, which leave no trace of their own.
    // Carriers an edit added mismatch where they stand, for the test
    // against a re-save to find.
    const int64_t jump = CyclicDistance(from, to);
    if (jump <= kSpanDrift || ((from - to) & (kLogoBitCount - 1)) != jump) continue;
    int64_t first = search.Confirming(prior, -1, from, to);
    int64_t last = search.Confirming(b, 1, to, from);
    if (first < 0 || last < 0) continue;
    first = search.DrawIn(first, last, from, to);
    last = search.DrawIn(last, first, to, from);
    const double variance = kEdgeMoveRate * static_cast<double>(search.Edges(first + 1, last)) + 1;
    const double evidence = static_cast<double>(jump * jump) / (2 * variance);
    if (evidence < kEditEvidence) continue;
    // A span keeps to the MCU row of the jump: past the picture's edge it
    // would take in the rest of the row and the start of the next, which
    // an edit inside the picture leaves alone.
    const int64_t row = McuRow(log, log.blocks[b]);
    for (int64_t k = first + 1; k < last; ++k) {
      spanned[k] = McuRow(log, log.blocks[k]) == row ? 1 : 0;
    }
  }
  ReleaseBytes(starts);
  return true;
}

}  // namespace quarn
