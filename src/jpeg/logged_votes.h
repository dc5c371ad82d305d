// The votes of a carrier log, counted in one pass once a decode is through,
// as the coefficient hooks would have counted them block by block.
#pragma once

#include <cstdint>

#include "module/carrier_log.h"
#include "module/vote_table.h"

namespace quarn {

// Counts the votes of the log's carriers, carrier k at entry k mod 1024 as
// the hooks count them from a decode's start, and sets the cursor after the
// last. For a log that holds every block from the decode's first on, before
// any vote was counted.
void CountLoggedVotes(const CarrierLog &log, VoteTable &table, int32_t &cursor);

}  // namespace quarn
