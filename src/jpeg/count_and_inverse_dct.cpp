#include "jpeg/count_and_inverse_dct.h"

#include "cpu/cpu_dispatch.h"

namespace quarn {

namespace {

// The counting of one block; with Pack it also packs the carriers for the
// carrier log, in the same pass.
template <bool Pack>
BlockCarriers CountCarriers(const JCOEF *block, uint64_t carriers,
                            VoteTable &table, int32_t &cursor) {
  BlockCarriers packed;
  uint32_t at = static_cast<uint32_t>(cursor);
  // Lowest set bit first: the carriers in natural order.
  for (; carriers != 0; carriers &= carriers - 1) {
    const JCOEF value = block[__builtin_ctzll(carriers)];
    const int32_t bit = value & 1;
    // Both counts take the bit's share, so the unpredictable bit is no branch.
    VoteCount &entry = table.entries[at];
    entry.zeros += bit ^ 1;
    entry.ones += bit;
    at = (at + 1) & (kLogoBitCount - 1);
    if constexpr (Pack) {
      packed.bits |= static_cast<uint64_t>(bit) << packed.count;
      packed.lowest |= static_cast<uint64_t>(value == 4 || value == -4) << packed.count;
      ++packed.count;
    }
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
  BlockCarriers packed =
      CountCarriers<true>(block, carriers, context.VoteTable, context.BitCursor);
  // Where a coefficient of 3 or -3 stands, by the carriers before it.
  for (int k = 0; k < DCTSIZE2; ++k) {
    if (block[k] != 3 && block[k] != -3) continue;
    const int before = __builtin_popcountll(carriers & ((uint64_t{1} << k) - 1));
    if (before == packed.count) {
      packed.shortAtEnd = true;
    } else {
      packed.shortBefore |= uint64_t{1} << before;
    }
  }
  LogBlockCarriers(*context.carrierLog, *cinfo, *component, packed, outputRows,
                   outputColumn);
}

}  // namespace quarn
