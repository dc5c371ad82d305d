// The encoder's coefficient hook: the codec transforms and quantizes a run
// of blocks, then every carrier of them takes the next watermark bit.
#pragma once

#include "cpu/cpu_features.h"
#include "jpeg/encoder_context.h"

namespace quarn {

// The carriers named by mask take bits[at], bits[at + 1], ... in turn,
// lowest bit first; returns the cursor after them.
inline uint32_t EmbedCarriersInTurn(JCOEF *block, uint64_t carriers,
                                    const uint8_t *bits, uint32_t at) {
  for (; carriers != 0; carriers &= carriers - 1) {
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
  return at;
}

// The rule of record: the walk over the set bits of CarrierMask_C. The
// SSE2 level walks the bits of its own mask (EmbedInBlockAtLevel).
void EmbedInBlock_C(JCOEF *block, const uint8_t *bits, int32_t &cursor);

#ifdef QUARN_X86_SIMD
// The whole block in vector lanes: each carrier's rank among the block's
// carriers picks its bit from the next sixteen. Blocks of a few carriers,
// or of more than sixteen, take the walk. Only for processors with AVX2
// (DetectedCpuLevel).
void EmbedInBlock_AVX2(JCOEF *block, const uint8_t *bits, int32_t &cursor);
#endif

// The version of the rule for a level.
EmbedBlockFunction EmbedInBlockAtLevel(CpuLevel level);

// Takes the codec's forward-DCT method over; called after
// jpeg_start_compress, which installs the codec's own.
void InstallQuantizeAndEmbed(EncoderContext &context);

// fdct->forward_DCT: the codec's transform and rounding, then the rule on
// each block of the run from left to right.
void QuantizeAndEmbed(j_compress_ptr cinfo, jpeg_component_info *component,
                      JSAMPARRAY sampleRows, JBLOCKROW outputBlocks,
                      JDIMENSION startRow, JDIMENSION startColumn,
                      JDIMENSION blockCount);

}  // namespace quarn
