// The decoder's coefficient hooks: they take the place of the codec's
// inverse DCT, which never runs, and count the low bit of each carrier of a
// block as one vote; when the caller passes a carrier log, the hook of the
// processor's level also packs each block into it. The decode runs with raw
// output, so no sample is ever needed.
#pragma once

#include "jpeg/carrier_logging.h"
#include "jpeg/carrier_pack.h"
#include "jpeg/decoder_context.h"

namespace quarn {

// Counts one quantized block in natural order: a coefficient above 3 or
// below -3 adds a vote for its low bit to table.entries[cursor], and the
// cursor advances (wrapping after 1023).
void CountBlockVotes(const JCOEF *block, VoteTable &table, int32_t &cursor);

// The same with the block's carrier mask already taken.
void CountCarrierVotes(const JCOEF *block, uint64_t carriers, VoteTable &table,
                       int32_t &cursor);

// Takes every component's inverse-DCT method over with the hook of
// gCpuLevel; called after jpeg_start_decompress, which installs the codec's
// own, and after the context's carrier log is set.
void InstallCoefficientHooks(DecoderContext &context);

// idct->inverse_DCT[ci] without a log: counts the block's carriers with the
// context's mask. The codec hands it exactly the blocks it would transform,
// in that order.
void CountVotesHook(j_decompress_ptr cinfo, jpeg_component_info *component,
                    JCOEFPTR block, JSAMPARRAY outputRows, JDIMENSION outputColumn);

// One carrier's vote for its low bit at entry at, which then advances.
// Both counts take the bit's share, so the unpredictable bit is no branch.
inline void CountVote(int32_t bit, VoteTable &table, uint32_t &at) {
  VoteCount &entry = table.entries[at];
  entry.zeros += bit ^ 1;
  entry.ones += bit;
  at = (at + 1) & (kLogoBitCount - 1);
}

// The votes of a packed block, its bits in carrier order.
inline void CountPackedVotes(const BlockCarriers &packed, VoteTable &table, int32_t &cursor) {
  uint32_t at = static_cast<uint32_t>(cursor);
  for (int i = 0; i < packed.count; ++i) {
    CountVote(static_cast<int32_t>((packed.bits >> i) & 1), table, at);
  }
  cursor = static_cast<int32_t>(at);
}

// A block the log has no place for: the log stops before the first, and
// each is counted at once. Out of line, so that the hook's path for the
// blocks the log takes keeps its registers to itself.
void CountUnloggedBlock(DecoderContext &context, const BlockCarriers &packed);

// What the hook with a log does with a block once it is packed. While every
// block goes into the log, their votes wait for FinishCarrierLog, which
// counts them in one pass once the decode is through; from a block the log
// has no place for on, they are counted here, after those it holds. The rows
// and column are those the transform would have written, and tell the log
// where the block lies.
inline void CountAndLogPacked(j_decompress_ptr cinfo, const jpeg_component_info &component,
                              const BlockCarriers &packed, JSAMPARRAY outputRows,
                              JDIMENSION outputColumn) {
  DecoderContext &context = DecoderOf(cinfo);
  if (!LogBlockCarriers(context, component, packed, outputRows, outputColumn)) {
    CountUnloggedBlock(context, packed);
  }
}

// idct->inverse_DCT[ci] with a log, one for each level, each with its pack
// inlined: the hook runs for every block, and a call to the pack would cost
// more than the pack. Each sits beside its level's pack; below the BMI2
// level, they differ only in the mask (carrier_pack.cpp).
void CountAndLogHook_C(j_decompress_ptr cinfo, jpeg_component_info *component,
                       JCOEFPTR block, JSAMPARRAY outputRows, JDIMENSION outputColumn);
#ifdef QUARN_X86_BMI2
void CountAndLogHook_BMI2(j_decompress_ptr cinfo, jpeg_component_info *component,
                          JCOEFPTR block, JSAMPARRAY outputRows, JDIMENSION outputColumn);
#endif

// The version of the hook with a log for a level.
inverse_DCT_method_ptr CountAndLogHookAtLevel(CpuLevel level);

}  // namespace quarn
