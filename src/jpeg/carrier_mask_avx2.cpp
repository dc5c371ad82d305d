// AVX2 carrier masks: sixteen coefficients a compare, 32 mask bits a step.
#include "jpeg/carrier_mask.h"

#ifdef QUARN_X86_SIMD
#include "jpeg/carrier_lanes_avx2.h"

namespace quarn {

QUARN_AVX2 uint64_t CarrierMask_AVX2(const JCOEF *block) {
  uint64_t mask = 0;
  for (int k = 0; k < DCTSIZE2; k += 32) {
    // LaneBits32 returns 64 bits, so the second step can shift by 32. Coefficient 40 is word 8 of
    // that step's first load: bit 8, shifted to bit 40.
    mask |= LaneBits32(CarrierLanes(LoadCoefficients(block + k)),
                       CarrierLanes(LoadCoefficients(block + k + 16))) << k;
  }
  return mask;
}

QUARN_AVX2 CarrierMasks CarrierMasks_AVX2(const JCOEF *block) {
  CarrierMasks masks{0, 0};
  for (int k = 0; k < DCTSIZE2; k += 32) {
    // Both tests share these loads, so the second mask costs no further reads of the block.
    const __m256i low = LoadCoefficients(block + k), high = LoadCoefficients(block + k + 16);
    masks.carriers |= LaneBits32(CarrierLanes(low), CarrierLanes(high)) << k;
    masks.shorts |= LaneBits32(MagnitudeLanes(low, 3), MagnitudeLanes(high, 3)) << k;
  }
  return masks;
}

}  // namespace quarn

#endif
