// SSE2 carrier masks: eight coefficients a compare, sixteen mask bits a step.
#include "jpeg/carrier_mask.h"

#ifdef QUARN_X86_SIMD
#include <emmintrin.h>

namespace quarn {

static_assert(sizeof(JCOEF) == 2, "the compares take 16-bit coefficients");

namespace {

// All ones in the words above 3 or below -3. Two signed compares, so that
// -32768 counts like any other large value.
QUARN_SSE2 inline __m128i Carriers(const JCOEF *at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  return _mm_or_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(3)),
                      _mm_cmpgt_epi16(_mm_set1_epi16(-3), v));
}

// All ones in the words of 3 or -3.
QUARN_SSE2 inline __m128i Shorts(const JCOEF *at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  return _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(3)),
                      _mm_cmpeq_epi16(v, _mm_set1_epi16(-3)));
}

// Sixteen lanes' mask bits.
QUARN_SSE2 inline uint64_t Bits16(__m128i low, __m128i high) {
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

}  // namespace

QUARN_SSE2 uint64_t CarrierMask_SSE2(const JCOEF *block) {
  uint64_t mask = 0;
  for (int k = 0; k < DCTSIZE2; k += 16) {
    mask |= Bits16(Carriers(block + k), Carriers(block + k + 8)) << k;
  }
  return mask;
}

QUARN_SSE2 CarrierMasks CarrierMasks_SSE2(const JCOEF *block) {
  CarrierMasks masks{0, 0};
  for (int k = 0; k < DCTSIZE2; k += 16) {
    masks.carriers |= Bits16(Carriers(block + k), Carriers(block + k + 8)) << k;
    masks.shorts |= Bits16(Shorts(block + k), Shorts(block + k + 8)) << k;
  }
  return masks;
}

}  // namespace quarn

#endif
