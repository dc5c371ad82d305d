// AVX2 carrier masks: sixteen coefficients a compare, 32 mask bits a step.
#include "jpeg/carrier_mask.h"

#ifdef QUARN_X86_SIMD
#include "jpeg/carrier_lanes_avx2.h"

namespace quarn {

namespace {

QUARN_AVX2 inline __m256i Load(const JCOEF *at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

// All ones in the words of 3 or -3.
QUARN_AVX2 inline __m256i ShortLanes(__m256i v) {
  return _mm256_cmpeq_epi16(_mm256_abs_epi16(v), _mm256_set1_epi16(3));
}

// Two vectors of lanes, 32 coefficients, as 32 mask bits.
QUARN_AVX2 inline uint64_t Bits32(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(PackedInOrder(low, high)));
}

}  // namespace

QUARN_AVX2 uint64_t CarrierMask_AVX2(const JCOEF *block) {
  return Bits32(CarrierLanes(Load(block)), CarrierLanes(Load(block + 16))) |
         Bits32(CarrierLanes(Load(block + 32)), CarrierLanes(Load(block + 48))) << 32;
}

QUARN_AVX2 CarrierMasks CarrierMasks_AVX2(const JCOEF *block) {
  CarrierMasks masks{0, 0};
  for (int k = 0; k < DCTSIZE2; k += 32) {
    const __m256i low = Load(block + k), high = Load(block + k + 16);
    masks.carriers |= Bits32(CarrierLanes(low), CarrierLanes(high)) << k;
    masks.shorts |= Bits32(ShortLanes(low), ShortLanes(high)) << k;
  }
  return masks;
}

}  // namespace quarn

#endif
