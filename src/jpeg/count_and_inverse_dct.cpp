#include "jpeg/count_and_inverse_dct.h"

#include "cpu/cpu_dispatch.h"

namespace quarn {

namespace {

// The counting of one block; with Pack it also packs the carriers for the
// carrier log in the same pass, shorts the block's coefficients of 3 or -3.
template <bool Pack>
BlockCarriers CountCarriers(const JCOEF *block, uint64_t carriers, uint64_t shorts,
                            VoteTable &table, int32_t &cursor) {
  BlockCarriers packed;
  uint32_t at = static_cast<uint32_t>(cursor);
  // Lowest set bit first: the carriers in natural order.
  for (; carriers != 0; carriers &= carriers - 1) {
    const int position = __builtin_ctzll(carriers);
    const JCOEF value = block[position];
    const int32_t bit = value & 1;
    // Both counts take the bit's share, so the unpredictable bit is no branch.
    VoteCount &entry = table.entries[at];
    entry.zeros += bit ^ 1;
    entry.ones += bit;
    at = (at + 1) & (kLogoBitCount - 1);
    if constexpr (Pack) {
      // 4 or -4: 0 or 8 once 4 is added.
      const bool lowest = (static_cast<uint16_t>(value + 4) & ~uint16_t{8}) == 0;
      const uint64_t before = (uint64_t{1} << position) - 1;
      packed.bits |= static_cast<uint64_t>(bit) << packed.count;
      packed.edges.lowest |= static_cast<uint64_t>(lowest) << packed.count;
      packed.edges.shortBefore |= static_cast<uint64_t>((shorts & before) != 0) << packed.count;
      shorts &= ~before;
      ++packed.count;
    }
  }
  // A short after the last carrier is bit count; a block of 64 carriers has
  // none.
  if constexpr (Pack) {
    packed.edges.shortBefore |= static_cast<uint64_t>(shorts != 0) << (packed.count & 63);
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
  CountCarriers<false>(block, carriers, 0, table, cursor);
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
  if (context.carrierLog == nullptr) {
    CountCarriers<false>(block, gCpuDispatch.carrierMask(block), 0, context.VoteTable,
                         context.BitCursor);
    return;
  }
  const CarrierMasks masks = gCpuDispatch.carrierMasks(block);
  const BlockCarriers packed = CountCarriers<true>(block, masks.carriers, masks.shorts,
                                                   context.VoteTable, context.BitCursor);
  LogBlockCarriers(*context.carrierLog, *cinfo, *component, packed, outputRows,
                   outputColumn);
}

}  // namespace quarn
