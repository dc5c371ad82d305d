// The encoder's coefficient hook: the codec transforms and quantizes a run
// of blocks, then every carrier of them takes the next watermark bit.
#pragma once

#include "jpeg/encoder_context.h"
#include "module/cpu_features.h"

namespace quarn {

// Applies the embedding rule to one quantized block in natural order: a
// coefficient above 3 or below -3 is a carrier; its magnitude's parity is
// made equal to bits[cursor] == 1 by moving it one step away from zero when
// needed, and the cursor advances (wrapping after 1023). Every other
// coefficient stays as it is. bits holds 1024 bytes.
using EmbedBlockFunction = void (*)(JCOEF *block, const uint8_t *bits,
                                    int32_t &cursor);

// The rule of record: a walk over the set bits of the carrier mask.
void EmbedInBlockScalar(JCOEF *block, const uint8_t *bits, int32_t &cursor);

#ifdef QUARN_X86_SIMD
// The whole block in vector lanes: each carrier's rank among the block's
// carriers picks its bit from the next sixteen. Blocks of more carriers go
// to the walk. Only for processors with AVX2 (DetectedCpuFeatures).
void EmbedInBlock_AVX2(JCOEF *block, const uint8_t *bits, int32_t &cursor);
#endif

// The fastest version this processor runs, chosen when the library loads.
extern const EmbedBlockFunction kSelectedEmbedInBlock;

inline void EmbedInBlock(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  kSelectedEmbedInBlock(block, bits, cursor);
}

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
