// Votes of the carriers for each of the 1024 bit positions, shared by the
// BMP and JPEG readers.
#pragma once

#include <cstdint>

#include "module/watermark_module.h"

namespace quarn {

struct VoteCount {
  int32_t zeros;
  int32_t ones;
};

struct VoteTable {
  VoteCount entries[kLogoBitCount];
};

// Writes the decided bit of every entry into bits (an undecided entry, with
// equal counts, leaves its byte alone) and returns true when any entry holds
// votes of both kinds in unequal numbers: the still was altered.
bool VoteDecision(const VoteTable &table, uint8_t *bits);

}  // namespace quarn
