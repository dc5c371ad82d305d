// The AVX2 carrier test on sixteen coefficients at a time, shared by the
// AVX2 mask and the AVX2 embedding. Include only from AVX2 files.
#pragma once

#include <immintrin.h>

#include "jpeg/codec_headers.h"

namespace quarn {

static_assert(sizeof(JCOEF) == 2, "the compares take 16-bit coefficients");

// All ones in the words above 3 or below -3. Two signed compares, so that
// -32768 counts like any other large value.
QUARN_AVX2 inline __m256i CarrierLanes(__m256i v) {
  return _mm256_or_si256(_mm256_cmpgt_epi16(v, _mm256_set1_epi16(3)),
                         _mm256_cmpgt_epi16(_mm256_set1_epi16(-3), v));
}

// Two vectors of word lanes as 32 byte lanes in coefficient order. The pack
// works within each 128-bit lane; the permutation puts its quarters back.
QUARN_AVX2 inline __m256i PackedInOrder(__m256i low, __m256i high) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
}

}  // namespace quarn
