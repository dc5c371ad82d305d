// Spans of a JPEG still across which the shift jumped farther than a
// re-save's drift explains. An edit that paints over textured blocks takes
// away their AC carriers; the flat blocks left hold a DC carrier or none,
// whose bits fit one shift as well as another. So the path of shifts jumps
// by the carriers lost somewhere inside the painted span, and where exactly
// its carriers cannot tell: the whole span, from the last block that
// confirms the shift before the fall to the first that confirms the one
// after it, within the fall's MCU row, is the edit. (Carriers an edit adds
// mismatch where they stand, and need no span.)
#pragma once

#include <cstdint>

#include "module/carrier_log.h"
#include "tamper/copied_runs.h"
#include "tamper/expected_cycle.h"

namespace quarn {

// Sets spanned[b] to 1 for each block of the log within such a span, 0 for
// the rest. shifts holds the path's shift for each block. A re-save moves
// the shift by one only where it makes a carrier of a 3 or a 3 of a
// carrier, which the carrier log's edges record, so over a span with e of
// them its drift has a variance of about kEdgeMoveRate * e (map_settings.h);
// a jump of d counts where d^2 / (2 variance), the logarithm of its
// likelihood ratio against that drift, reaches kEditEvidence. Returns
// false, spanned left alone, when memory for the carriers' places runs out.
bool FindJumpSpans(const CarrierLog &log, const ExpectedCycle &cycle, const BlockShift *shifts,
                   uint8_t *spanned);

}  // namespace quarn
