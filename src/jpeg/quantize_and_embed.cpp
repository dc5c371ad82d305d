#include "jpeg/quantize_and_embed.h"

#include "jpeg/carrier_mask.h"

namespace quarn {

void EmbedInBlockScalar(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  cursor = static_cast<int32_t>(EmbedCarriersInTurn(
      block, SelectedCarrierMask()(block), bits, static_cast<uint32_t>(cursor)));
}

namespace {

EmbedBlockFunction SelectEmbedInBlock() {
#ifdef QUARN_X86_SIMD
  if (DetectedCpuFeatures().avx2) return EmbedInBlock_AVX2;
#endif
  return EmbedInBlockScalar;
}

}  // namespace

const EmbedBlockFunction kSelectedEmbedInBlock = SelectEmbedInBlock();

void InstallQuantizeAndEmbed(EncoderContext &context) {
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
  int32_t cursor = context.BitCursor;
  const EmbedBlockFunction embed = kSelectedEmbedInBlock;
  for (JDIMENSION b = 0; b < blockCount; ++b) {
    embed(outputBlocks[b], context.EmbedBits, cursor);
  }
  context.BitCursor = cursor;
}

}  // namespace quarn
