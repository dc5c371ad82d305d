// How likely a stretch of a JPEG still's carriers is if the still was only
// saved again as a whole: each carrier keeps the bit written at its number
// but for the re-save's rate of flips, and the numbering drifts, a re-save
// adding or taking a carrier here and there. A forward pass of a hidden
// Markov model over the shifts near the tamper map's path sums over every
// way the shift could have drifted.
#pragma once

#include <cstdint>

#include "module/carrier_log.h"
#include "tamper/expected_cycle.h"
#include "tamper/resave_test.h"

namespace quarn {

// Blocks [first, end) of the log, whose carriers start at carrier start,
// with the path's shift at the first block.
struct CarrierStretch {
  int64_t first = 0;
  int64_t end = 0;
  int64_t start = 0;
  int64_t shift = 0;
  bool nearClipping = false;  // its MCU's
};

// The kind of a block's carriers (resave_test.h): an edge block is one
// whose pixels reach past the picture's right or bottom edge.
CarrierKind KindOfBlock(const CarrierLog &log, const CarrierBlock &block);

// The class of each carrier of block b (resave_test.h), into classes, its
// MCU near clipping or not.
void BlockCarrierClasses(const CarrierLog &log, int64_t b, bool nearClipping, uint8_t *classes);

// The natural logarithm of the stretch's likelihood under a re-save with
// the rates of each class of carrier, the shift starting anywhere within
// kChangeWindow of the path's.
double ResavedLogLikelihood(const CarrierLog &log, const ExpectedCycle &cycle,
                            const CarrierStretch &stretch, const double *rates);

}  // namespace quarn
