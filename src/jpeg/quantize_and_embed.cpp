/*
 * Puts a wrapper in place of the codec's forward DCT, which calls the saved original and then
 * embeds bits in the blocks it produced. BitCursor in the context carries the position from one
 * run to the next, whatever the component.
 */
#include "jpeg/quantize_and_embed.h"

#include "cpu/cpu_dispatch.h"

namespace quarn {

namespace {

template <CarrierMaskFunction Mask>
void EmbedByWalk(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  cursor = static_cast<int32_t>(EmbedCarriersInTurn(
      block, Mask(block), bits, static_cast<uint32_t>(cursor)));
}

}  // namespace

void EmbedInBlock_C(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  EmbedByWalk<CarrierMask_C>(block, bits, cursor);
}

#ifdef QUARN_X86_SIMD
void EmbedInBlock_SSE2(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  EmbedByWalk<CarrierMask_SSE2>(block, bits, cursor);
}
#endif

void InstallQuantizeAndEmbed(EncoderContext &context) {
  // Saved before the overwrite; installing twice in one compression would save the wrapper itself
  // and make it call itself without end.
  context.codecForwardDct = context.codec.fdct->forward_DCT;
  context.codec.fdct->forward_DCT = QuantizeAndEmbed;
}

void QuantizeAndEmbed(j_compress_ptr cinfo, jpeg_component_info *component,
                      JSAMPARRAY sampleRows, JBLOCKROW outputBlocks,
                      JDIMENSION startRow, JDIMENSION startColumn,
                      JDIMENSION blockCount) {
  EncoderContext &context = EncoderOf(cinfo);
  context.codecForwardDct(cinfo, component, sampleRows, outputBlocks, startRow,
                          startColumn, blockCount);
  // Six carriers starting at 1020 take bits 1020 to 1023, then 0 and 1, and leave the cursor at 2.
  int32_t cursor = context.BitCursor;
  const EmbedBlockFunction embed = gCpuDispatch.embedInBlock;
  for (JDIMENSION b = 0; b < blockCount; ++b) {
    embed(outputBlocks[b], context.EmbedBits, cursor);
  }
  context.BitCursor = cursor;
}

}  // namespace quarn
