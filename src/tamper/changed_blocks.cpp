#include "tamper/changed_blocks.h"

#include <algorithm>
#include <cstdlib>

namespace quarn {

namespace {

// The weights of a labelling's steps, against 1 for a carrier left as
// written: e^-1 for a carrier whose bit the edit changed, e^-1 once for a
// block changed at all, e^-2 for the shift falling where a carrier may have
// been taken away and for rising past a carrier that may be new (whose bit
// was not written: half of it), e^-10 for moving it elsewhere, and e^-8 for
// a move by a logo row between blocks.
constexpr float kFlipWeight = 0.36787944f;
constexpr float kOpenWeight = 0.36787944f;
constexpr float kFallWeight = 0.13533528f;
constexpr float kRiseWeight = 0.5f * 0.13533528f;
constexpr float kStepWeight = 4.5399930e-5f;
constexpr float kAliasWeight = 3.3546263e-4f;
// Where the path moves farther, an edit changed many carriers of a block
// near there; the path placed the move at one of the blocks that would do.
// Each block within kFarReach of it may take the move too, at its end, at
// e^-4.
constexpr float kPathWeight = 0.018315639f;
constexpr int64_t kFarMove = 4;
constexpr int64_t kFarReach = 12;
// A block whose carriers mismatch each shift within kNearShifts of the
// path's, and of those a logo row away, at least kReplacedMismatches times
// and in more than one in kReplacedShare, was painted over or replaced.
constexpr int64_t kReplacedMismatches = 3;
constexpr int64_t kReplacedShare = 4;
constexpr int64_t kNearShifts = 2;

// States j = 0..kChangeStates - 1 sit at index j + 1 of a Weights, between
// two zeros, so that neighbours need no test.
constexpr int kPadded = kChangeStates + 2;
using Weights = float[kPadded];

// Within a block the weights are scaled again every so many carriers, and
// those below kNegligible of the rest dropped, before they reach the
// subnormal floats.
constexpr int64_t kScaleEvery = 16;
constexpr float kNegligible = 1e-20f;

class Weigher {
 public:
  Weigher(const CarrierLog &log, const ExpectedCycle &cycle) : log_(log), cycle_(cycle) {}

  // A block's carriers [lo, hi) in a window centred at centre, move the far
  // move it may take (0 for none): from the weights of the labellings that
  // reach its start (in alone, changed all zero), to those that reach its
  // end, split into the ones that left it alone and the ones that changed
  // it. A replaced block's carriers weigh alike in every state.
  void Forward(const CarrierBlock &block, int64_t lo, int64_t hi, int64_t centre, int64_t move,
               Weights &alone, Weights &changed) const {
    Weights sum;
    if (Replaced(lo, hi, centre)) {
      Either(alone, changed, sum);
      std::copy(sum, sum + kPadded, changed);
      std::fill(alone, alone + kPadded, 0.0f);
      AddNeighbours(sum, kStepWeight, changed);
      if (std::abs(move) >= kFarMove) AddMoved(sum, kPathWeight, move, changed);
      return;
    }
    for (int64_t k = lo;; ++k) {
      if (k == hi ? block.shortAtEnd : LoggedBit(log_.shortBefore, k) != 0) {
        Either(alone, changed, sum);
        AddFromAbove(sum, kFallWeight, changed);  // state j + 1 to j
      }
      Either(alone, changed, sum);
      AddNeighbours(sum, kStepWeight, changed);
      if (k == hi) {
        if (std::abs(move) >= kFarMove) AddMoved(sum, kPathWeight, move, changed);
        return;
      }
      const bool mayBeNew = LoggedBit(log_.lowest, k) != 0;
      if (mayBeNew) Either(alone, changed, sum);
      uint64_t differ[2];
      Mismatches(k, centre, differ);
      for (int j = 0; j < kChangeStates; ++j) {
        const float m = Mismatch(differ, j);
        changed[j + 1] += m * ((kFlipWeight - 1.0f) * changed[j + 1] + kFlipWeight * kOpenWeight * alone[j + 1]);
        alone[j + 1] *= 1.0f - m;
      }
      if (mayBeNew) AddFromBelow(sum, kRiseWeight, changed);  // state j - 1 to j
      if ((k - lo) % kScaleEvery == kScaleEvery - 1) Rescale(alone, changed);
    }
  }

  // The same steps transposed: from the weights of what follows the
  // block's end, for each state there (after), to those of what follows its
  // start.
  void Backward(const CarrierBlock &block, int64_t lo, int64_t hi, int64_t centre, int64_t move,
                Weights &after) const {
    Weights alone, changed, spread;
    if (Replaced(lo, hi, centre)) {
      std::copy(after, after + kPadded, changed);
      AddNeighbours(after, kStepWeight, changed);
      if (std::abs(move) >= kFarMove) AddMoved(after, kPathWeight, -move, changed);
      for (int i = 0; i < kPadded; ++i) after[i] = kOpenWeight * changed[i];
      return;
    }
    std::copy(after, after + kPadded, alone);
    std::copy(after, after + kPadded, changed);
    for (int64_t k = hi;; --k) {
      std::fill(spread, spread + kPadded, 0.0f);
      AddNeighbours(changed, kStepWeight, spread);
      if (k == hi && std::abs(move) >= kFarMove) AddMoved(changed, kPathWeight, -move, spread);
      Merge(spread, alone, changed);
      if (k == hi ? block.shortAtEnd : LoggedBit(log_.shortBefore, k) != 0) {
        std::fill(spread, spread + kPadded, 0.0f);
        AddFromBelow(changed, kFallWeight, spread);
        Merge(spread, alone, changed);
      }
      if (k == lo) break;
      const bool mayBeNew = LoggedBit(log_.lowest, k - 1) != 0;
      if (mayBeNew) {
        std::fill(spread, spread + kPadded, 0.0f);
        AddFromAbove(changed, kRiseWeight, spread);
      }
      uint64_t differ[2];
      Mismatches(k - 1, centre, differ);
      for (int j = 0; j < kChangeStates; ++j) {
        const float m = Mismatch(differ, j);
        alone[j + 1] += m * (kFlipWeight * kOpenWeight * changed[j + 1] - alone[j + 1]);
        changed[j + 1] *= 1.0f + m * (kFlipWeight - 1.0f);
      }
      if (mayBeNew) Merge(spread, alone, changed);
      if ((hi - k) % kScaleEvery == kScaleEvery - 1) Rescale(alone, changed);
    }
    std::copy(alone, alone + kPadded, after);
  }

 private:
  // A block whose carriers fit none of the shifts near the path's nearly,
  // nor those a logo row away, was painted over or replaced: its bits tell
  // nothing of the shift, and it was changed. (Of all the window's shifts,
  // some one fits a few random bits by chance, and the weights would follow
  // it.)
  bool Replaced(int64_t lo, int64_t hi, int64_t centre) const {
    const int64_t count = hi - lo;
    if (count < kReplacedMismatches) return false;
    const uint64_t mask = LowBits(count);
    const uint64_t observed = BitsAt(log_.bits, lo) & mask;
    for (const int64_t row : {0, -kLogoSide, kLogoSide}) {
      for (int64_t d = -kNearShifts; d <= kNearShifts; ++d) {
        const int64_t m = Popcount((observed ^ ExpectedBits(cycle_, lo - (centre + row + d))) & mask);
        if (m < kReplacedMismatches || m * kReplacedShare <= count) return false;
      }
    }
    return true;
  }

  // Whether carrier k mismatches state j, whose shift is centre -
  // kChangeWindow + j and so expects the bit written as number k - centre +
  // kChangeWindow - j: bit kChangeStates - 1 - j of differ.
  void Mismatches(int64_t k, int64_t centre, uint64_t *differ) const {
    const int64_t lowest = k - centre - kChangeWindow;  // the last state's number
    const uint64_t observed = CarrierBit(log_, k) != 0 ? ~uint64_t{0} : 0;
    differ[0] = ExpectedBits(cycle_, lowest) ^ observed;
    differ[1] = ExpectedBits(cycle_, lowest + kWordBits) ^ observed;
  }

  static float Mismatch(const uint64_t *differ, int j) {
    const int t = kChangeStates - 1 - j;
    return static_cast<float>((differ[t >> 6] >> (t & 63)) & 1);
  }

  static void Either(const Weights &alone, const Weights &changed, Weights &sum) {
    for (int i = 0; i < kPadded; ++i) sum[i] = changed[i] + kOpenWeight * alone[i];
  }

  static void AddNeighbours(const Weights &in, float weight, Weights &out) {
    for (int i = 1; i <= kChangeStates; ++i) out[i] += weight * (in[i - 1] + in[i + 1]);
  }

  static void AddFromAbove(const Weights &in, float weight, Weights &out) {
    for (int i = 1; i <= kChangeStates; ++i) out[i] += weight * in[i + 1];
  }

  static void AddFromBelow(const Weights &in, float weight, Weights &out) {
    for (int i = 1; i <= kChangeStates; ++i) out[i] += weight * in[i - 1];
  }

  // out[j] += weight * in[j - move], states inside the window only.
  static void AddMoved(const Weights &in, float weight, int64_t move, Weights &out) {
    for (int j = 0; j < kChangeStates; ++j) {
      const int64_t source = j - move;
      if (source >= 0 && source < kChangeStates) out[j + 1] += weight * in[source + 1];
    }
  }

  // What follows a step taken from either labelling into a changed one.
  static void Merge(const Weights &spread, Weights &alone, Weights &changed) {
    for (int i = 1; i <= kChangeStates; ++i) {
      alone[i] += kOpenWeight * spread[i];
      changed[i] += spread[i];
    }
  }

  static void Rescale(Weights &alone, Weights &changed) {
    float total = 0.0f;
    for (int i = 1; i <= kChangeStates; ++i) total += alone[i] + changed[i];
    if (!(total > 0.0f)) return;
    const float scale = 1.0f / total;
    for (int i = 1; i <= kChangeStates; ++i) {
      alone[i] = alone[i] * scale < kNegligible ? 0.0f : alone[i] * scale;
      changed[i] = changed[i] * scale < kNegligible ? 0.0f : changed[i] * scale;
    }
  }

  const CarrierLog &log_;
  const ExpectedCycle &cycle_;
};

// Weights of a window centred at from, for one centred at to: states that
// fall outside are dropped.
void MoveWindow(const Weights &in, int64_t from, int64_t to, Weights &out) {
  std::fill(out, out + kPadded, 0.0f);
  const int64_t delta = to - from;
  for (int j = 0; j < kChangeStates; ++j) {
    const int64_t source = j + delta;
    if (source >= 0 && source < kChangeStates) out[j + 1] = in[source + 1];
  }
}

// Between blocks the shift may move by a logo row either way.
void MixRows(Weights &weights) {
  Weights mixed;
  std::copy(weights, weights + kPadded, mixed);
  for (int j = 0; j < kChangeStates; ++j) {
    const float below = j >= kLogoSide ? weights[j - kLogoSide + 1] : 0.0f;
    const float above = j + kLogoSide < kChangeStates ? weights[j + kLogoSide + 1] : 0.0f;
    mixed[j + 1] += kAliasWeight * (below + above);
  }
  std::copy(mixed, mixed + kPadded, weights);
}

// Scales to a sum of one; with no weight left, or none yet, every state
// alike.
void Normalise(Weights &weights) {
  float total = 0.0f;
  for (int i = 1; i <= kChangeStates; ++i) total += weights[i];
  for (int i = 1; i <= kChangeStates; ++i) {
    weights[i] = total > 0.0f ? weights[i] / total : 1.0f / kChangeStates;
    if (weights[i] < kNegligible) weights[i] = 0.0f;
  }
}

// How far the path moves in block b, if that is within the window.
int64_t PathMove(const PathStretch &stretch, int64_t b) {
  const int64_t before = b == stretch.first ? stretch.entryShift : stretch.shifts[b - 1 - stretch.first];
  const int64_t move = stretch.shifts[b - stretch.first] - before;
  return std::abs(move) <= kChangeWindow ? move : 0;
}

// The far move block b may take: the path's nearest within kFarReach.
int64_t OfferedMove(const PathStretch &stretch, int64_t b) {
  for (int64_t d = 0; d <= kFarReach; ++d) {
    for (const int64_t k : {b + d, b - d}) {
      if (k < stretch.first || k > stretch.last) continue;
      const int64_t move = PathMove(stretch, k);
      if (std::abs(move) >= kFarMove) return move;
    }
  }
  return 0;
}

}  // namespace

void WeighChangedBlocks(const CarrierLog &log, const ExpectedCycle &cycle,
                        const PathStretch &stretch, float *room, float *changed) {
  const Weigher weigher(log, cycle);
  const auto centreOf = [&stretch](int64_t b) { return stretch.shifts[b - stretch.first]; };
  // Forward: each block's weights as it starts, into room. Where the path
  // moves farther than the window, the weights start again at its shift.
  Weights alone, moved, hold;
  std::fill(alone, alone + kPadded, 0.0f);
  int64_t previous = centreOf(stretch.first);
  const int64_t entry = stretch.entryShift - previous + kChangeWindow;
  alone[1 + (entry >= 0 && entry < kChangeStates ? entry : kChangeWindow)] = 1.0f;
  int64_t at = stretch.start;
  for (int64_t b = stretch.first; b <= stretch.last; ++b) {
    const int64_t centre = centreOf(b);
    if (std::abs(centre - previous) > kChangeWindow) {
      std::fill(moved, moved + kPadded, 0.0f);
      moved[1 + kChangeWindow] = 1.0f;
    } else {
      MoveWindow(alone, previous, centre, moved);
    }
    MixRows(moved);
    Normalise(moved);
    float *start = room + (b - stretch.first) * kChangeStates;
    std::copy(moved + 1, moved + 1 + kChangeStates, start);
    const int64_t lo = std::max(at, stretch.from), hi = at + log.blocks[b].carriers;
    at = hi;
    std::fill(hold, hold + kPadded, 0.0f);
    weigher.Forward(log.blocks[b], lo, hi, centre, OfferedMove(stretch, b), moved, hold);
    for (int i = 0; i < kPadded; ++i) alone[i] = moved[i] + hold[i];
    previous = centre;
  }
  // Backward: after holds, for each state at a block's end, the weight of
  // what follows.
  Weights after;
  std::fill(after, after + kPadded, 0.0f);
  std::fill(after + 1, after + 1 + kChangeStates, 1.0f);
  int64_t ends = at;
  for (int64_t b = stretch.last; b >= stretch.first; --b) {
    const int64_t centre = centreOf(b);
    const int64_t hi = ends;
    ends -= log.blocks[b].carriers;
    const int64_t lo = std::max(ends, stretch.from);
    const float *start = room + (b - stretch.first) * kChangeStates;
    std::fill(alone, alone + kPadded, 0.0f);
    std::copy(start, start + kChangeStates, alone + 1);
    std::fill(hold, hold + kPadded, 0.0f);
    const int64_t move = OfferedMove(stretch, b);
    weigher.Forward(log.blocks[b], lo, hi, centre, move, alone, hold);
    float kept = 0.0f, all = 0.0f;
    for (int i = 1; i <= kChangeStates; ++i) {
      kept += alone[i] * after[i];
      all += (alone[i] + hold[i]) * after[i];
    }
    changed[b - stretch.first] = all > 0.0f ? 1.0f - kept / all : 1.0f;
    weigher.Backward(log.blocks[b], lo, hi, centre, move, after);
    MixRows(after);
    if (b > stretch.first) {
      const int64_t before = centreOf(b - 1);
      if (std::abs(centre - before) > kChangeWindow) {
        std::fill(after + 1, after + 1 + kChangeStates, 1.0f);
      } else {
        MoveWindow(after, centre, before, moved);
        std::copy(moved, moved + kPadded, after);
      }
    }
    Normalise(after);
  }
}

}  // namespace quarn
