// AVX2 carrier masks: sixteen coefficients a compare, 32 mask bits a step.
#include "jpeg/carrier_mask.h"

#ifdef QUARN_X86_SIMD
#include <immintrin.h>

#define QUARN_AVX2 __attribute__((target("avx2")))

namespace quarn {

static_assert(sizeof(JCOEF) == 2, "the compares take 16-bit coefficients");

namespace {

// All ones in the words above 3 or below -3. Two signed compares, so that
// -32768 counts like any other large value.
QUARN_AVX2 inline __m256i Carriers(const JCOEF *at) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  return _mm256_or_si256(_mm256_cmpgt_epi16(v, _mm256_set1_epi16(3)),
                         _mm256_cmpgt_epi16(_mm256_set1_epi16(-3), v));
}

// Coefficients k..k+31 as 32 mask bits. The pack works within each 128-bit
// lane; the permutation puts its quarters back in coefficient order.
QUARN_AVX2 inline uint32_t Mask32(const JCOEF *at) {
  const __m256i bytes = _mm256_packs_epi16(Carriers(at), Carriers(at + 16));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_permute4x64_epi64(bytes, 0xD8)));
}

}  // namespace

QUARN_AVX2 uint64_t CarrierMask_AVX2(const JCOEF *block) {
  return Mask32(block) | uint64_t{Mask32(block + 32)} << 32;
}

}  // namespace quarn

#endif
