/*
 * Feeds each mask function's result to the same inline packing loop, so the variants differ only
 * in how they compute the masks.
 */
#include "jpeg/carrier_pack.h"

namespace quarn {

BlockCarriers PackCarriers_C(const JCOEF *block) {
  return PackCarriersFromMasks(block, CarrierMasks_C(block));
}

#ifdef QUARN_X86_SIMD
BlockCarriers PackCarriers_SSE2(const JCOEF *block) {
  return PackCarriersFromMasks(block, CarrierMasks_SSE2(block));
}

BlockCarriers PackCarriers_AVX2(const JCOEF *block) {
  return PackCarriersFromMasks(block, CarrierMasks_AVX2(block));
}
#endif

}  // namespace quarn
