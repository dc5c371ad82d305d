// AVX2 BMP rows: 32 bytes a step, the rest by the portable rows.
#include "bmp/bmp_pixel_rows.h"

#ifdef QUARN_X86_SIMD
#include <immintrin.h>

namespace quarn {

namespace {

// The wrapping 32-bit sum of the accumulator's 64-bit parts is the row's
// sum in the wrapping arithmetic of the checksum.
QUARN_AVX2 inline uint32_t Total(__m256i sums) {
  // Folds the upper 128 bits onto the lower, then the upper 64-bit part of the result onto its
  // lower. Carries lost above bit 31 do not matter modulo 2^32.
  const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(sums),
                                       _mm256_extracti128_si256(sums, 1));
  return static_cast<uint32_t>(
      _mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_srli_si128(halves, 8))));
}

}  // namespace

QUARN_AVX2 uint32_t MarkBmpRow_AVX2(uint8_t *pixels, const uint8_t *pattern,
                                    int count) {
  // A full cycle of 1024 bytes leaves no tail; a last row of 452 gives 448 bytes here and 4 to
  // MarkBmpRow_C.
  const int vectorBytes = count & ~31;
  const __m256i keep = _mm256_set1_epi8(static_cast<char>(0xFE));
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero;
  for (int i = 0; i < vectorBytes; i += 32) {
    auto *at = reinterpret_cast<__m256i *>(pixels + i);
    // The pattern is ORed in whole, so an entry other than 0 or 1 would change higher bits of the
    // pixel.
    const __m256i marked = _mm256_or_si256(
        _mm256_and_si256(_mm256_loadu_si256(at), keep),
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pattern + i)));
    _mm256_storeu_si256(at, marked);
    // Against zero, the sum of absolute differences is the plain sum of each 8 bytes, at most
    // 2040, added to a 64-bit part.
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(marked, zero));
  }
  return Total(sums) + MarkBmpRow_C(pixels + vectorBytes, pattern + vectorBytes,
                                    count - vectorBytes);
}

QUARN_AVX2 uint32_t CountBmpRow_AVX2(const uint8_t *pixels, uint8_t *ones,
                                     int count) {
  const int vectorBytes = count & ~31;
  const __m256i lowBit = _mm256_set1_epi8(1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero;
  for (int i = 0; i < vectorBytes; i += 32) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels + i));
    auto *counts = reinterpret_cast<__m256i *>(ones + i);
    // Byte lanes wrap silently at 256, so the caller must empty ones after at most 255 rows.
    _mm256_storeu_si256(counts, _mm256_add_epi8(_mm256_loadu_si256(counts),
                                                _mm256_and_si256(bytes, lowBit)));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, zero));
  }
  return Total(sums) + CountBmpRow_C(pixels + vectorBytes, ones + vectorBytes,
                                     count - vectorBytes);
}

}  // namespace quarn

#endif
