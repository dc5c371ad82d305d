// SSE2 embedding: the rule's walk over the carriers that the SSE2 mask
// finds.
#include "jpeg/quantize_and_embed.h"

#ifdef QUARN_X86_SIMD

namespace quarn {

void EmbedInBlock_SSE2(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  detail::EmbedByWalk<CarrierMask_SSE2>(block, bits, cursor);
}

}  // namespace quarn

#endif
