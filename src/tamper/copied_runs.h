// Regions of a JPEG still copied losslessly from elsewhere in it (whole
// MCUs, as a lossless crop and drop moves them). A copy holds genuine
// carriers under another numbering, so the tamper map's labelling may follow
// it under a shift of its own; its blocks repeat another run of blocks
// exactly, carrier for carrier, which a photograph's blocks with that many
// carriers do not.
#pragma once

#include <cstdint>

#include "module/carrier_log.h"

namespace quarn {

// What the tamper map's labelling made of one block: the shift in force
// there and whether the block was marked.
struct BlockShift {
  int64_t shift = 0;
  bool altered = false;
};

// Sets copied[b] to 1 for each block of the log that a copy put there, 0
// for the rest. Of two runs of blocks that are alike, the original keeps the
// shift of the blocks around it; the one whose neighbours share its shift
// less is the copy, with the blocks beside it that still repeat the
// original's. shifts holds an entry for each block. Returns false, copied
// left alone, when memory for the search runs out.
bool FindCopiedRuns(const CarrierLog &log, const BlockShift *shifts, uint8_t *copied);

}  // namespace quarn
