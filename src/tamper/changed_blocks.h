// Which blocks of a stretch of a JPEG still an edit changed, weighed over
// all the ways its carriers could have come about near a path of shifts.
//
// The tamper map's labelling finds one path: the shift in force in each
// block, and where it moved. Often several places would do as well: a
// carrier lost in a run of one logo bit may have gone from any block over
// that run. So each block's label comes from all the labellings near the
// path instead, each weighed carrier by carrier by how likely it is. In
// each block a labelling either leaves every carrier as written or changes
// the block: then each carrier's bit may differ from the one written, and
// the shift may move. A re-encode moves coefficients by a step or so, so the
// shift moves readily only where the carrier log says a carrier may be new
// or a coefficient may have been one (carrier_log.h), hardly at all
// elsewhere, and farther only as the path itself moved nearby.
//
// It is a forward-backward pass over a window of shifts centred on the
// path's, each block's starting weights kept, in floats scaled block by
// block.
#pragma once

#include <cstdint>

#include "module/carrier_log.h"
#include "tamper/expected_cycle.h"
#include "tamper/map_settings.h"

namespace quarn {


// Blocks first..last of a carrier log. The first block's carriers start at
// carrier start; those before from, which lies within it, were mapped
// already and are left out. shifts[b - first] is the path's shift in block
// b, and entryShift the one in force before the first.
struct PathStretch {
  int64_t first = 0;
  int64_t last = 0;
  int64_t start = 0;
  int64_t from = 0;
  const int64_t *shifts = nullptr;
  int64_t entryShift = 0;
};

// Sets changed[b - first] to the share of the weight of all labellings that
// the ones changing block b hold, 0..1. room holds kChangeStates floats for
// each block of the stretch.
void WeighChangedBlocks(const CarrierLog &log, const ExpectedCycle &cycle,
                        const PathStretch &stretch, float *room, float *changed);

}  // namespace quarn
