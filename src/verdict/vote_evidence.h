// What a still's votes show: the logo they give and how strong they are.
#pragma once

#include "QuarnWatermark.h"
#include "module/vote_table.h"

namespace quarn {

// Fills out's logo and vote evidence (carriers, positions voted, minimum and
// median votes, mismatched positions) from table. Entry i of the table holds
// the votes of logo position (i + rotation) mod 1024; rotation is 0..1023.
void SummariseVotes(const VoteTable &table, int rotation, QuarnVerdict &out);

// Every position decided by votes and equal to logo.
bool LogoMatches(const QuarnVerdict &verdict, const uint8_t *logo);

}  // namespace quarn
