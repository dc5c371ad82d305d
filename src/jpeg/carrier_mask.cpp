/*
 * Marks a block's carriers, and in a second mask its coefficients of 3 or -3, one coefficient at a
 * time, and picks the carrier mask version for a processor level.
 */
#include "jpeg/carrier_mask.h"

#include "jpeg/carrier_coefficient.h"

namespace quarn {

uint64_t CarrierMask_C(const JCOEF *block) {
  uint64_t mask = 0;
  for (int k = 0; k < DCTSIZE2; ++k) {
    // Widened before the shift: k reaches 63, past the width of an int.
    mask |= uint64_t{IsCarrierCoefficient(block[k])} << k;
  }
  return mask;
}

CarrierMasks CarrierMasks_C(const JCOEF *block) {
  uint64_t shorts = 0;
  for (int k = 0; k < DCTSIZE2; ++k) {
    shorts |= uint64_t{block[k] == 3 || block[k] == -3} << k;
  }
  return {CarrierMask_C(block), shorts};
}

CarrierMaskFunction CarrierMaskAtLevel(CpuLevel level) {
#ifdef QUARN_X86_SIMD
  static constexpr CarrierMaskFunction kVersions[] = {CarrierMask_C, CarrierMask_SSE2,
                                                      CarrierMask_AVX2};
#else
  static constexpr CarrierMaskFunction kVersions[] = {CarrierMask_C};
#endif
  return VersionAtLevel(level, kVersions);
}

}  // namespace quarn
