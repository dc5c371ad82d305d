// SSE2 row converter: 16 pixels a step, the remaining pairs by the portable
// row function.
#include "frame/yuy2_convert.h"

#ifdef QUARN_X86_SIMD
#include <emmintrin.h>

namespace quarn {

namespace {

// B, G and R of 8 pixels as 16-bit lanes. Each output is Y plus an offset of
// its pair's chroma, because the even 2Y and 8Y terms pass the shifts exactly:
// B = Y + (3 Cb - 383) >> 1, R the same with Cr, G = Y + (1152 - 3 Cb - 6 Cr) >> 3.
struct Bgr16 {
  __m128i b, g, r;
};

QUARN_SSE2 inline Bgr16 EightPixels(__m128i source) {
  const __m128i luma = _mm_and_si128(source, _mm_set1_epi16(0x00FF));
  const __m128i chroma = _mm_srli_epi16(source, 8);  // Cb, Cr, Cb, Cr, ...
  const __m128i blueRed = _mm_srai_epi16(
      _mm_sub_epi16(_mm_mullo_epi16(chroma, _mm_set1_epi16(3)),
                    _mm_set1_epi16(383)),
      1);
  // Per pair -3 Cb - 6 Cr, in the low half of its 32-bit lane.
  const __m128i green = _mm_srai_epi32(
      _mm_add_epi32(_mm_madd_epi16(chroma, _mm_set_epi16(-6, -3, -6, -3, -6, -3, -6, -3)),
                    _mm_set1_epi32(1152)),
      3);
  // Spread each pair's offsets over its two pixels.
  const __m128i blue = _mm_shufflehi_epi16(
      _mm_shufflelo_epi16(blueRed, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i red = _mm_shufflehi_epi16(
      _mm_shufflelo_epi16(blueRed, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
  const __m128i greenSpread = _mm_shufflehi_epi16(
      _mm_shufflelo_epi16(green, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
  return Bgr16{_mm_add_epi16(luma, blue), _mm_add_epi16(luma, greenSpread),
               _mm_add_epi16(luma, red)};
}

// Four B, G, R, 0 pixels to their 12 bytes at the bottom of the register.
QUARN_SSE2 inline __m128i DropFourthBytes(__m128i pixels) {
  const __m128i pairs = _mm_or_si128(
      _mm_and_si128(pixels, _mm_set1_epi64x(0x0000000000FFFFFF)),
      _mm_and_si128(_mm_srli_epi64(pixels, 8), _mm_set1_epi64x(0x0000FFFFFF000000)));
  const __m128i lowSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  return _mm_or_si128(_mm_and_si128(pairs, lowSix),
                      _mm_srli_si128(_mm_andnot_si128(lowSix, pairs), 2));
}

}  // namespace

QUARN_SSE2 void Yuy2ToBgrRow_SSE2(const uint8_t *source, uint8_t *destination,
                                  int pixelCount) {
  const int vectorPixels = pixelCount & ~15;
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < vectorPixels; i += 16) {
    const Bgr16 first =
        EightPixels(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source)));
    const Bgr16 second =
        EightPixels(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 16)));
    // The saturating packs are the clamp to 0..255.
    const __m128i b = _mm_packus_epi16(first.b, second.b);
    const __m128i g = _mm_packus_epi16(first.g, second.g);
    const __m128i r = _mm_packus_epi16(first.r, second.r);
    const __m128i bgLow = _mm_unpacklo_epi8(b, g);
    const __m128i bgHigh = _mm_unpackhi_epi8(b, g);
    const __m128i rLow = _mm_unpacklo_epi8(r, zero);
    const __m128i rHigh = _mm_unpackhi_epi8(r, zero);
    const __m128i p0 = DropFourthBytes(_mm_unpacklo_epi16(bgLow, rLow));
    const __m128i p1 = DropFourthBytes(_mm_unpackhi_epi16(bgLow, rLow));
    const __m128i p2 = DropFourthBytes(_mm_unpacklo_epi16(bgHigh, rHigh));
    const __m128i p3 = DropFourthBytes(_mm_unpackhi_epi16(bgHigh, rHigh));
    auto *out = reinterpret_cast<__m128i *>(destination);
    _mm_storeu_si128(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    source += 32;
    destination += 48;
  }
  Yuy2ToBgrRow_C(source, destination, pixelCount - vectorPixels);
}

}  // namespace quarn

#endif
