#include "tamper/changed_blocks.h"

#include <algorithm>
#include <cstdlib>

namespace quarn {

namespace {


// State t of a window centred at the path's shift c is the shift
// c + kChangeWindow - t, so that carrier k's expected bits for the states
// are one word from number k - c - kChangeWindow on, state t's in bit t.
// State t sits at index t + 1 of a Weights, after a zero and before
// zeros up to a whole number of vectors.
constexpr int kPadded = (kChangeStates + 2 + 7) / 8 * 8;
static_assert(kChangeStates < kWordBits, "one word holds a carrier's bits for every state");
using Weights = float[kPadded];

// Within a block the weights are scaled again every so many carriers, and
// those below kNegligible of the rest dropped, before they reach the
// subnormal floats.
constexpr int64_t kScaleEvery = 16;
constexpr float kNegligible = 1e-20f;

// Four mask bits as four floats.
struct Nibbles {
  float lanes[16][4];
};

constexpr Nibbles MakeNibbles() {
  Nibbles n{};
  for (int v = 0; v < 16; ++v) {
    for (int b = 0; b < 4; ++b) n.lanes[v][b] = static_cast<float>((v >> b) & 1);
  }
  return n;
}

constexpr Nibbles kNibbles = MakeNibbles();

// How far the path moves in block b, if that is within the window.
int64_t PathMove(const PathStretch &stretch, int64_t b) {
  const int64_t before =
      b == stretch.first ? stretch.entryShift : stretch.shifts[b - 1 - stretch.first];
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

// out[t] += weight * in[t + from] for the window's states.
void AddFrom(const Weights &in, int64_t from, float weight, Weights &out) {
  for (int64_t t = std::max<int64_t>(0, -from); t < kChangeStates && t + from < kChangeStates; ++t) {
    out[t + 1] += weight * in[t + from + 1];
  }
}

// Either labelling stepping into a changed one.
void Either(const Weights &alone, const Weights &changed, Weights &sum) {
  for (int i = 0; i < kPadded; ++i) sum[i] = changed[i] + kOpenWeight * alone[i];
}

// What follows a step taken from either labelling into a changed one.
void Merge(const Weights &spread, Weights &alone, Weights &changed) {
  for (int i = 0; i < kPadded; ++i) {
    alone[i] += kOpenWeight * spread[i];
    changed[i] += spread[i];
  }
}

// Returns the factor it scaled by.
float Rescale(Weights &alone, Weights &changed) {
  float total = 0.0f;
  for (int i = 0; i < kPadded; ++i) total += alone[i] + changed[i];
  if (!(total > 0.0f)) return 1.0f;
  const float scale = 1.0f / total;
  for (int i = 0; i < kPadded; ++i) {
    alone[i] = alone[i] * scale < kNegligible ? 0.0f : alone[i] * scale;
    changed[i] = changed[i] * scale < kNegligible ? 0.0f : changed[i] * scale;
  }
  return scale;
}

// Scales to a sum of one; with no weight left, or none yet, every state
// alike.
void Normalise(Weights &weights) {
  float total = 0.0f;
  for (int i = 0; i < kPadded; ++i) total += weights[i];
  for (int t = 0; t < kChangeStates; ++t) {
    float &w = weights[t + 1];
    w = total > 0.0f ? w / total : 1.0f / kChangeStates;
    if (w < kNegligible) w = 0.0f;
  }
}

// Weights of a window centred at from, for one centred at to: the same
// shifts, states that fall outside dropped.
void MoveWindow(const Weights &in, int64_t from, int64_t to, Weights &out) {
  std::fill(out, out + kPadded, 0.0f);
  AddFrom(in, -(to - from), 1.0f, out);
}

class Weigher {
 public:
  Weigher(const CarrierLog &log, const ExpectedCycle &cycle) : log_(log), cycle_(cycle) {}

  // A block's carriers [lo, hi) in a window centred at centre, move the far
  // move it may take (0 for none): from the weights of the labellings that
  // reach its start (in alone, changed all zero), to those that reach its
  // end, split into the ones that left it alone and the ones that changed
  // it. A replaced block's carriers weigh alike in every state.
  void Forward(const BlockEdges &edges, int64_t first, int64_t lo, int64_t hi, int64_t centre,
               int64_t move, Weights &alone, Weights &changed) const {
    Weights sum, mismatched;
    const bool replaced = Replaced(lo, hi, centre);
    for (int64_t k = lo; k < hi && !replaced; ++k) {
      // A fall takes state t to t + 1, a rise t + 1 to t.
      if (((edges.shortBefore >> (k - first)) & 1) != 0) {
        Either(alone, changed, sum);
        AddFrom(sum, -1, kFallWeight, changed);
      }
      const bool mayBeNew = ((edges.lowest >> (k - first)) & 1) != 0;
      if (mayBeNew) Either(alone, changed, sum);
      Mismatches(k, centre, mismatched);
      for (int i = 0; i < kPadded; ++i) {
        const float m = mismatched[i];
        changed[i] += m * ((kFlipWeight - 1.0f) * changed[i] + kFlipWeight * kOpenWeight * alone[i]);
        alone[i] *= 1.0f - m;
      }
      if (mayBeNew) AddFrom(sum, 1, kRiseWeight, changed);
      if ((k - lo) % kScaleEvery == kScaleEvery - 1) Rescale(alone, changed);
    }
    Either(alone, changed, sum);
    if (replaced) {
      std::copy(sum, sum + kPadded, changed);
      std::fill(alone, alone + kPadded, 0.0f);
    } else if (ShortAtEnd(edges, hi - first)) {
      AddFrom(sum, -1, kFallWeight, changed);
    }
    AddFrom(sum, 1, kStepWeight, changed);
    AddFrom(sum, -1, kStepWeight, changed);
    if (std::abs(move) >= kFarMove) AddFrom(sum, move, kPathWeight, changed);
  }

  // The same steps transposed: from the weights of what follows the
  // block's end, for each state there (after), to those of what follows its
  // start, scaled by the factor returned. Sets bit t of fits where the
  // block's carriers all fit state t.
  double Backward(const BlockEdges &edges, int64_t first, int64_t lo, int64_t hi, int64_t centre,
                  int64_t move, Weights &after, uint64_t &fits) const {
    Weights alone, changed, spread, mismatched;
    std::copy(after, after + kPadded, alone);
    std::copy(after, after + kPadded, changed);
    std::fill(spread, spread + kPadded, 0.0f);
    AddFrom(changed, -1, kStepWeight, spread);
    AddFrom(changed, 1, kStepWeight, spread);
    if (std::abs(move) >= kFarMove) AddFrom(changed, -move, kPathWeight, spread);
    fits = 0;
    if (Replaced(lo, hi, centre)) {
      for (int i = 0; i < kPadded; ++i) after[i] = kOpenWeight * (changed[i] + spread[i]);
      return 1.0;
    }
    uint64_t missed = 0;
    double scale = 1.0;
    if (ShortAtEnd(edges, hi - first)) AddFrom(changed, 1, kFallWeight, spread);
    Merge(spread, alone, changed);
    for (int64_t k = hi - 1; k >= lo; --k) {
      const bool mayBeNew = ((edges.lowest >> (k - first)) & 1) != 0;
      if (mayBeNew) {
        std::fill(spread, spread + kPadded, 0.0f);
        AddFrom(changed, -1, kRiseWeight, spread);
      }
      missed |= Mismatches(k, centre, mismatched);
      for (int i = 0; i < kPadded; ++i) {
        const float m = mismatched[i];
        alone[i] += m * (kFlipWeight * kOpenWeight * changed[i] - alone[i]);
        changed[i] *= 1.0f + m * (kFlipWeight - 1.0f);
      }
      if (mayBeNew) Merge(spread, alone, changed);
      if (((edges.shortBefore >> (k - first)) & 1) != 0) {
        std::fill(spread, spread + kPadded, 0.0f);
        AddFrom(changed, 1, kFallWeight, spread);
        Merge(spread, alone, changed);
      }
      if ((hi - 1 - k) % kScaleEvery == kScaleEvery - 1) scale *= Rescale(alone, changed);
    }
    std::copy(alone, alone + kPadded, after);
    fits = ~missed & LowBits(kChangeStates);
    return scale;
  }

 private:
  static bool ShortAtEnd(const BlockEdges &edges, int64_t carriers) {
    return carriers < kWordBits && ((edges.shortBefore >> carriers) & 1) != 0;
  }

  // A block whose carriers fit none of the shifts near the path's nearly
  // was painted over or replaced: its bits tell nothing of the shift, and it
  // was changed. (Of all the window's shifts, some one fits a few random
  // bits by chance, and the weights would follow it.)
  bool Replaced(int64_t lo, int64_t hi, int64_t centre) const {
    const int64_t count = hi - lo;
    if (count < kReplacedMismatches) return false;
    const uint64_t mask = LowBits(count);
    const uint64_t observed = BitsAt(log_.bits, lo) & mask;
    for (int64_t d = -kNearShifts; d <= kNearShifts; ++d) {
      const int64_t m = Popcount((observed ^ ExpectedBits(cycle_, lo - (centre + d))) & mask);
      if (m < kReplacedMismatches || m * kReplacedShare <= count) return false;
    }
    return true;
  }

  // 1 at the index of each state whose expected bit carrier k misses, 0
  // elsewhere; returns them as bits, state t in bit t.
  uint64_t Mismatches(int64_t k, int64_t centre, Weights &mismatched) const {
    const uint64_t observed = CarrierBit(log_, k) != 0 ? ~uint64_t{0} : 0;
    const uint64_t differ = (ExpectedBits(cycle_, k - centre - kChangeWindow) ^ observed) &
                            LowBits(kChangeStates);
    const uint64_t lanes = differ << 1;  // state t at index t + 1
    for (int i = 0; i < kPadded; i += 4) {
      std::copy(kNibbles.lanes[(lanes >> i) & 15], kNibbles.lanes[(lanes >> i) & 15] + 4,
                mismatched + i);
    }
    return differ;
  }

  const CarrierLog &log_;
  const ExpectedCycle &cycle_;
};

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
  const int64_t entry = previous + kChangeWindow - stretch.entryShift;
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
    Normalise(moved);
    float *start = room + (b - stretch.first) * kChangeStates;
    std::copy(moved + 1, moved + 1 + kChangeStates, start);
    const int64_t lo = std::max(at, stretch.from), hi = at + log.blocks[b].carriers;
    at = hi;
    std::fill(hold, hold + kPadded, 0.0f);
    weigher.Forward(log.edges[b], hi - log.blocks[b].carriers, lo, hi, centre,
                    OfferedMove(stretch, b), moved, hold);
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
    // The labellings that leave the block alone reach its end only in the
    // states its carriers fit, with the weight they started with; all of
    // them together weigh what the start's weights and the transposed steps
    // give, as a forward-backward pass keeps the sum of their products.
    const float *start = room + (b - stretch.first) * kChangeStates;
    double kept = 0.0, all = 0.0;
    uint64_t fits = 0;
    std::copy(after, after + kPadded, hold);
    const double scale = weigher.Backward(log.edges[b], hi - log.blocks[b].carriers, lo, hi,
                                          centre, OfferedMove(stretch, b), after, fits);
    for (int t = 0; t < kChangeStates; ++t) {
      if ((fits >> t) & 1) kept += double{start[t]} * hold[t + 1];
      all += double{start[t]} * after[t + 1];
    }
    all /= scale;
    changed[b - stretch.first] =
        all > 0.0 ? static_cast<float>(std::clamp(1.0 - kept / all, 0.0, 1.0)) : 1.0f;
    if (b > stretch.first) {
      const int64_t before = centreOf(b - 1);
      if (std::abs(centre - before) > kChangeWindow) {
        std::fill(after, after + kPadded, 0.0f);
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
