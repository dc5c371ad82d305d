#include "jpeg/count_and_inverse_dct.h"

#include "jpeg/carrier_coefficient.h"

namespace quarn {

void CountBlockVotes(const JCOEF *block, VoteTable &table, int32_t &cursor) {
  for (int k = 0; k < DCTSIZE2; ++k) {
    const int v = block[k];
    if (!IsCarrierCoefficient(v)) continue;
    VoteCount &entry = table.entries[cursor];
    ++(v & 1 ? entry.ones : entry.zeros);
    cursor = (cursor + 1) & (kLogoBitCount - 1);
  }
}

void InstallCountAndInverseDct(DecoderContext &context) {
  jpeg_decompress_struct &codec = context.codec;
  for (int ci = 0; ci < codec.num_components; ++ci) {
    context.codecInverseDct[ci] = codec.idct->inverse_DCT[ci];
    codec.idct->inverse_DCT[ci] = CountAndInverseDct;
  }
}

void CountAndInverseDct(j_decompress_ptr cinfo, jpeg_component_info *component,
                        JCOEFPTR block, JSAMPARRAY outputRows,
                        JDIMENSION outputColumn) {
  DecoderContext &context = DecoderOf(cinfo);
  CountBlockVotes(block, context.VoteTable, context.BitCursor);
  context.codecInverseDct[component->component_index](cinfo, component, block,
                                                      outputRows, outputColumn);
}

}  // namespace quarn
