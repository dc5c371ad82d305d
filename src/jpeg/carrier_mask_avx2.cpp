// AVX2 carrier masks: sixteen coefficients a compare, 32 mask bits a step.
#include "jpeg/carrier_mask.h"

#ifdef QUARN_X86_SIMD
#include "jpeg/carrier_lanes_avx2.h"

namespace quarn {

namespace {

QUARN_AVX2 inline __m256i Load(const JCOEF *at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

// Coefficients k..k+31 as 32 mask bits.
QUARN_AVX2 inline uint32_t Mask32(const JCOEF *at) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      PackedInOrder(CarrierLanes(Load(at)), CarrierLanes(Load(at + 16)))));
}

}  // namespace

QUARN_AVX2 uint64_t CarrierMask_AVX2(const JCOEF *block) {
  return Mask32(block) | uint64_t{Mask32(block + 32)} << 32;
}

}  // namespace quarn

#endif
