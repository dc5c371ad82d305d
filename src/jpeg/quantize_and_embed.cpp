#include "jpeg/quantize_and_embed.h"

#include "jpeg/carrier_mask.h"

namespace quarn {

void EmbedInBlockScalar(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  uint32_t at = static_cast<uint32_t>(cursor);
  // Lowest set bit first: the carriers in natural order.
  for (uint64_t carriers = SelectedCarrierMask()(block); carriers != 0;
       carriers &= carriers - 1) {
    const auto k = static_cast<unsigned>(__builtin_ctzll(carriers));
    const int q = block[k];
    // In two's complement the low bit of q is the parity of |q|. When it
    // differs from the bit, q moves one step away from zero: (step ^ sign)
    // - sign is the step with the sign of q. No branch on the parity, which
    // is unpredictable.
    const int step = (q ^ (bits[at] == 1)) & 1;
    const int sign = q >> 31;
    block[k] = static_cast<JCOEF>(q + ((step ^ sign) - sign));
    at = (at + 1) & (kLogoBitCount - 1);
  }
  cursor = static_cast<int32_t>(at);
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
