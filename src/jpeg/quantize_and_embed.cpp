#include "jpeg/quantize_and_embed.h"

#include "jpeg/carrier_coefficient.h"

namespace quarn {

void EmbedInBlock(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  for (int k = 0; k < DCTSIZE2; ++k) {
    const int q = block[k];
    if (!IsCarrierCoefficient(q)) continue;
    const int bit = bits[cursor] == 1 ? 1 : 0;
    // In two's complement the low bit of q is the parity of |q|.
    if ((q & 1) != bit) block[k] = static_cast<JCOEF>(q > 0 ? q + 1 : q - 1);
    cursor = (cursor + 1) & (kLogoBitCount - 1);
  }
}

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
  for (JDIMENSION b = 0; b < blockCount; ++b) {
    EmbedInBlock(outputBlocks[b], context.EmbedBits, context.BitCursor);
  }
}

}  // namespace quarn
