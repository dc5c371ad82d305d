// The decoder's coefficient hook: it takes the place of the codec's inverse
// DCT and counts the low bit of each carrier of a block as one vote. The
// decode runs with raw output, so no sample is ever needed.
#pragma once

#include "jpeg/decoder_context.h"

namespace quarn {

// Counts one quantized block in natural order: a coefficient above 3 or
// below -3 adds a vote for its low bit to table.entries[cursor], and the
// cursor advances (wrapping after 1023).
void CountBlockVotes(const JCOEF *block, VoteTable &table, int32_t &cursor);

// The same with the block's carrier mask already taken.
void CountCarrierVotes(const JCOEF *block, uint64_t carriers, VoteTable &table,
                       int32_t &cursor);

// Takes every component's inverse-DCT method over; called after
// jpeg_start_decompress, which installs the codec's own.
void InstallCountAndInverseDct(DecoderContext &context);

// idct->inverse_DCT[ci]: counts the block's carriers and writes no sample.
// The codec hands it exactly the blocks it would transform, in that order.
void CountAndInverseDct(j_decompress_ptr cinfo, jpeg_component_info *component,
                        JCOEFPTR block, JSAMPARRAY outputRows,
                        JDIMENSION outputColumn);

}  // namespace quarn
