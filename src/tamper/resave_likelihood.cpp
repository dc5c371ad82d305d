/*
 * Scores how well a run of carriers fits the expected cycle when its shift may drift by one at
 * each carrier. Blocks are first sorted into classes, and each class picks the flip rate that the
 * pass over the shifts applies to its carriers.
 */
#include "tamper/resave_likelihood.h"

#include <cmath>

#include "tamper/changed_blocks.h"
#include "tamper/map_settings.h"

namespace quarn {

CarrierKind KindOfBlock(const CarrierLog &log, const CarrierBlock &block) {
  const int ci = block.component;
  // A chroma block at half the luminance sampling covers 16 pixels, so in a picture 100 wide
  // column 5 ends at 96 and fits, while column 6 ends at 112 and is an edge block.
  const int64_t width = 8 * log.maxHSampling / log.hSampling[ci];  // pixels
  const int64_t height = 8 * log.maxVSampling / log.vSampling[ci];
  if ((block.column + 1) * width > log.width || (block.row + 1) * height > log.height) {
    return kEdge;
  }
  return ci == 0 ? kLuminance : kChroma;
}

void BlockCarrierClasses(const CarrierLog &log, int64_t b, bool nearClipping, uint8_t *classes) {
  const CarrierBlock &block = log.blocks[b];
  const CarrierKind kind = KindOfBlock(log, block);
  const uint16_t *steps = log.steps[block.component];
  uint64_t positions = log.positions[b];
  const uint64_t lowest = log.edges[b].lowest;
  // Clearing the lowest set bit each turn pairs carrier c with the c-th set position; steps goes
  // by position, lowest by c.
  for (int c = 0; c < block.carriers; ++c, positions &= positions - 1) {
    const int at = __builtin_ctzll(positions);
    classes[c] = static_cast<uint8_t>(
        CarrierClass(kind, steps[at], ((lowest >> c) & 1) != 0, block.carriers, nearClipping));
  }
}

double ResavedLogLikelihood(const CarrierLog &log, const ExpectedCycle &cycle,
                            const CarrierStretch &stretch, const double *rates) {
  // State t is the shift stretch.shift + t - kChangeWindow; the weights
  // are scaled to sum to one after each carrier, the scales' logarithms
  // added up.
  double weights[kChangeStates], next[kChangeStates];
  for (double &w : weights) w = 1.0 / kChangeStates;
  double logLikelihood = 0;
  int64_t k = stretch.start;
  for (int64_t b = stretch.first; b < stretch.end; ++b) {
    const CarrierBlock &block = log.blocks[b];
    uint8_t classes[64];
    BlockCarrierClasses(log, b, stretch.nearClipping, classes);
    for (int c = 0; c < block.carriers; ++c, ++k) {
      const double rate = rates[classes[c]];
      const uint64_t observed = static_cast<uint64_t>(CarrierBit(log, k));
      double total = 0;
      for (int t = 0; t < kChangeStates; ++t) {
        // Weight that would step past either end of the window is dropped, so drifting out of it
        // lowers the likelihood.
        const double before = weights[t] * (1 - 2 * kShiftMoveRate) +
                              kShiftMoveRate * ((t > 0 ? weights[t - 1] : 0) +
                                                (t + 1 < kChangeStates ? weights[t + 1] : 0));
        const int64_t number = k - (stretch.shift + t - kChangeWindow);
        const bool fits = ExpectedBit(cycle, number) == observed;
        // A rate strictly between 0 and 1 keeps total above zero for the division below.
        next[t] = before * (fits ? 1 - rate : rate);
        total += next[t];
      }
      for (int t = 0; t < kChangeStates; ++t) weights[t] = next[t] / total;
      logLikelihood += std::log(total);
    }
  }
  return logLikelihood;
}

}  // namespace quarn
