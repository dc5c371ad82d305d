// The AVX2 carrier tests on sixteen coefficients at a time, shared by the
// AVX2 masks, the BMI2 packing and the AVX2 embedding. Include only from
// files whose functions carry the AVX2 target.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "jpeg/codec_headers.h"

namespace quarn {

static_assert(sizeof(JCOEF) == 2, "the compares take 16-bit coefficients");

QUARN_AVX2 inline __m256i LoadCoefficients(const JCOEF *at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

// All ones in the words above 3 or below -3. Two signed compares, so that
// -32768 counts like any other large value.
QUARN_AVX2 inline __m256i CarrierLanes(__m256i v) {
  return _mm256_or_si256(_mm256_cmpgt_epi16(v, _mm256_set1_epi16(3)),
                         _mm256_cmpgt_epi16(_mm256_set1_epi16(-3), v));
}

// All ones in the words whose magnitude is m (the absolute value of -32768
// stays negative, so it never matches).
QUARN_AVX2 inline __m256i MagnitudeLanes(__m256i v, int16_t m) {
  return _mm256_cmpeq_epi16(_mm256_abs_epi16(v), _mm256_set1_epi16(m));
}

// Two vectors of word lanes as 32 byte lanes in coefficient order. The pack
// works within each 128-bit lane; the permutation puts its quarters back.
QUARN_AVX2 inline __m256i PackedInOrder(__m256i low, __m256i high) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
}

// Two vectors of all-ones or zero lanes (or of lanes whose sign is the
// answer), 32 coefficients, as 32 mask bits.
QUARN_AVX2 inline uint64_t LaneBits32(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(PackedInOrder(low, high)));
}

}  // namespace quarn
