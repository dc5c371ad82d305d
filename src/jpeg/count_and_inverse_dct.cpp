#include "jpeg/count_and_inverse_dct.h"

#include "cpu/cpu_dispatch.h"

namespace quarn {

namespace {

// The low bits of a block's carriers, packed in their order, and how many.
struct PackedCarriers {
  uint64_t bits;
  int count;
};

// The counting of one block; with Pack it also packs the carriers' bits for
// the carrier log, in the same pass.
template <bool Pack>
PackedCarriers CountCarriers(const JCOEF *block, uint64_t carriers,
                             VoteTable &table, int32_t &cursor) {
  PackedCarriers packed{0, 0};
  uint32_t at = static_cast<uint32_t>(cursor);
  // Lowest set bit first: the carriers in natural order.
  for (; carriers != 0; carriers &= carriers - 1) {
    const int32_t bit = block[__builtin_ctzll(carriers)] & 1;
    // Both counts take the bit's share, so the unpredictable bit is no branch.
    VoteCount &entry = table.entries[at];
    entry.zeros += bit ^ 1;
    entry.ones += bit;
    at = (at + 1) & (kLogoBitCount - 1);
    if constexpr (Pack) packed.bits |= static_cast<uint64_t>(bit) << packed.count++;
  }
  cursor = static_cast<int32_t>(at);
  return packed;
}

}  // namespace

void CountBlockVotes(const JCOEF *block, VoteTable &table, int32_t &cursor) {
  CountCarrierVotes(block, gCpuDispatch.carrierMask(block), table, cursor);
}

void CountCarrierVotes(const JCOEF *block, uint64_t carriers, VoteTable &table,
                       int32_t &cursor) {
  CountCarriers<false>(block, carriers, table, cursor);
}

void InstallCountAndInverseDct(DecoderContext &context) {
  jpeg_decompress_struct &codec = context.codec;
  for (int ci = 0; ci < codec.num_components; ++ci) {
    codec.idct->inverse_DCT[ci] = CountAndInverseDct;
  }
}

// The rows and column are those the transform would have written, and tell
// the carrier log where the block lies.
void CountAndInverseDct(j_decompress_ptr cinfo, jpeg_component_info *component,
                        JCOEFPTR block, JSAMPARRAY outputRows,
                        JDIMENSION outputColumn) {
  DecoderContext &context = DecoderOf(cinfo);
  const uint64_t carriers = gCpuDispatch.carrierMask(block);
  if (context.carrierLog == nullptr) {
    CountCarriers<false>(block, carriers, context.VoteTable, context.BitCursor);
    return;
  }
  const PackedCarriers packed =
      CountCarriers<true>(block, carriers, context.VoteTable, context.BitCursor);
  LogBlockCarriers(*context.carrierLog, *cinfo, *component, packed.bits,
                   packed.count, outputRows, outputColumn);
}

}  // namespace quarn
