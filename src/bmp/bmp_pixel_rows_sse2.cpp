// SSE2 BMP rows: 16 bytes a step, the rest by the portable rows.
#include "bmp/bmp_pixel_rows.h"

#ifdef QUARN_X86_SIMD
#include <emmintrin.h>

namespace quarn {

namespace {

// The wrapping 32-bit sum of the accumulator's 64-bit parts is the row's
// sum in the wrapping arithmetic of the checksum.
QUARN_SSE2 inline uint32_t Total(__m128i sums) {
  // Adds the upper 64-bit part to the lower and keeps 32 bits, which is all the checksum holds.
  return static_cast<uint32_t>(
      _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8))));
}

}  // namespace

QUARN_SSE2 uint32_t MarkBmpRow_SSE2(uint8_t *pixels, const uint8_t *pattern,
                                    int count) {
  // Rounds down to whole 16-byte steps: 1000 bytes give 992 here and leave 8 for the portable row.
  const int vectorBytes = count & ~15;
  const __m128i keep = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (int i = 0; i < vectorBytes; i += 16) {
    // Rows may start at any address, hence the unaligned load and store.
    auto *at = reinterpret_cast<__m128i *>(pixels + i);
    const __m128i marked = _mm_or_si128(
        _mm_and_si128(_mm_loadu_si128(at), keep),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(pattern + i)));
    _mm_storeu_si128(at, marked);
    // Sums the marked bytes, not the loaded ones, because the reader sums the bytes as it finds
    // them in the file.
    sums = _mm_add_epi64(sums, _mm_sad_epu8(marked, zero));
  }
  return Total(sums) + MarkBmpRow_C(pixels + vectorBytes, pattern + vectorBytes,
                                    count - vectorBytes);
}

QUARN_SSE2 uint32_t CountBmpRow_SSE2(const uint8_t *pixels, uint8_t *ones,
                                     int count) {
  const int vectorBytes = count & ~15;
  const __m128i lowBit = _mm_set1_epi8(1);
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (int i = 0; i < vectorBytes; i += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + i));
    auto *counts = reinterpret_cast<__m128i *>(ones + i);
    // Each lane gains 0 or 1 per call and has no carry into its neighbour, so 255 calls are the
    // most before ones must be cleared.
    _mm_storeu_si128(counts, _mm_add_epi8(_mm_loadu_si128(counts),
                                          _mm_and_si128(bytes, lowBit)));
    // The whole byte goes into the sum, while only its low bit goes into the votes.
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
  }
  return Total(sums) + CountBmpRow_C(pixels + vectorBytes, ones + vectorBytes,
                                     count - vectorBytes);
}

}  // namespace quarn

#endif
