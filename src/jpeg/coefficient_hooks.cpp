/*
 * Counts carriers' low bits as votes and installs the codec hook that does so block by block, with
 * or without a carrier log.
 */
#include "jpeg/coefficient_hooks.h"

namespace quarn {

void CountBlockVotes(const JCOEF *block, VoteTable &table, int32_t &cursor) {
  CountCarrierVotes(block, CarrierMaskAtLevel(gCpuLevel)(block), table, cursor);
}

void CountCarrierVotes(const JCOEF *block, uint64_t carriers, VoteTable &table,
                       int32_t &cursor) {
  uint32_t at = static_cast<uint32_t>(cursor);
  // Lowest set bit first: the carriers in natural order.
  for (; carriers != 0; carriers &= carriers - 1) {
    // The low bit is that of two's complement: 5 and -5 both vote one, 4 and -4 zero.
    CountVote(block[__builtin_ctzll(carriers)] & 1, table, at);
  }
  cursor = static_cast<int32_t>(at);
}

void CountUnloggedBlock(DecoderContext &context, const BlockCarriers &packed) {
  // The logged blocks' votes have waited and must go in ahead of this one's, as both move the same
  // cursor.
  if (context.carrierLog->complete) StopCarrierLog(context);
  CountPackedVotes(packed, context.VoteTable, context.BitCursor);
}

void InstallCoefficientHooks(DecoderContext &context) {
  jpeg_decompress_struct &codec = context.codec;
  context.carrierMask = CarrierMaskAtLevel(gCpuLevel);
  const inverse_DCT_method_ptr hook =
      context.carrierLog != nullptr ? CountAndLogHookAtLevel(gCpuLevel) : CountVotesHook;
  for (int ci = 0; ci < codec.num_components; ++ci) {
    // The components share one hook because their votes share one cursor, in the order the blocks
    // arrive.
    codec.idct->inverse_DCT[ci] = hook;
  }
}

void CountVotesHook(j_decompress_ptr cinfo, jpeg_component_info *, JCOEFPTR block,
                    JSAMPARRAY, JDIMENSION) {
  DecoderContext &context = DecoderOf(cinfo);
  CountCarrierVotes(block, context.carrierMask(block), context.VoteTable, context.BitCursor);
}

}  // namespace quarn
