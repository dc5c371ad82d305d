/*
 * Replaces the codec's forward-DCT method with one that runs the saved original, then embeds
 * watermark bits in the blocks it produced. The bit cursor lives in the context, so successive
 * runs continue one bit sequence.
 */
#include "jpeg/quantize_and_embed.h"

#include "jpeg/carrier_mask.h"

namespace quarn {

namespace {

// The rule's walk over the set bits of a level's carrier mask.
template <CarrierMaskFunction Mask>
void EmbedByWalk(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  // The mask is taken once, before any coefficient moves. A carrier of -3 whose bit is 0 becomes
  // -4.
  cursor = static_cast<int32_t>(EmbedCarriersInTurn(
      block, Mask(block), bits, static_cast<uint32_t>(cursor)));
}

}  // namespace

void EmbedInBlock_C(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  EmbedByWalk<CarrierMask_C>(block, bits, cursor);
}

EmbedBlockFunction EmbedInBlockAtLevel(CpuLevel level) {
#ifdef QUARN_X86_SIMD
  static constexpr EmbedBlockFunction kVersions[] = {
      EmbedInBlock_C, EmbedByWalk<CarrierMask_SSE2>, EmbedInBlock_AVX2};
#else
  static constexpr EmbedBlockFunction kVersions[] = {EmbedInBlock_C};
#endif
  return VersionAtLevel(level, kVersions);
}

void InstallQuantizeAndEmbed(EncoderContext &context) {
  // Saved before the hook replaces it; a second install on the same codec would save the hook
  // itself and recurse without end.
  context.codecForwardDct = context.codec.fdct->forward_DCT;
  context.embedInBlock = EmbedInBlockAtLevel(gCpuLevel);
  context.codec.fdct->forward_DCT = QuantizeAndEmbed;
}

void QuantizeAndEmbed(j_compress_ptr cinfo, jpeg_component_info *component,
                      JSAMPARRAY sampleRows, JBLOCKROW outputBlocks,
                      JDIMENSION startRow, JDIMENSION startColumn,
                      JDIMENSION blockCount) {
  EncoderContext &context = EncoderOf(cinfo);
  context.codecForwardDct(cinfo, component, sampleRows, outputBlocks, startRow,
                          startColumn, blockCount);
  int32_t cursor = context.BitCursor;
  const EmbedBlockFunction embed = context.embedInBlock;
  for (JDIMENSION b = 0; b < blockCount; ++b) {
    embed(outputBlocks[b], context.EmbedBits, cursor);
  }
  // The next run, whichever its component, starts after this run's last carrier.
  context.BitCursor = cursor;
}

}  // namespace quarn
