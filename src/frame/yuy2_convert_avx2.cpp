// AVX2 row converter: 32 pixels a step, the remaining pairs by the portable
// row function.
#include "frame/yuy2_convert.h"

#ifdef QUARN_X86_SIMD
#include <immintrin.h>

namespace quarn {

namespace {

// B, G and R of 16 pixels as 16-bit lanes. Each output is Y plus an offset of
// its pair's chroma, because the even 2Y and 8Y terms pass the shifts exactly:
// B = Y + (3 Cb - 383) >> 1, R the same with Cr, G = Y + (1152 - 3 Cb - 6 Cr) >> 3.
// Chroma is spread over both pixels of a pair by one shuffle each, and the
// rest is additions and shifts, which leave the shuffle unit to the packing.
struct Bgr16 {
  __m256i b, g, r;
};

// Shuffle controls taking byte `offset` of each 4-byte pair as the 16-bit
// value of both its pixels.
QUARN_AVX2 inline __m256i SpreadControl(char offset) {
  const char z = static_cast<char>(0x80);
  const char o = offset;
  return _mm256_setr_epi8(o, z, o, z, o + 4, z, o + 4, z, o + 8, z, o + 8, z, o + 12, z,
                          o + 12, z, o, z, o, z, o + 4, z, o + 4, z, o + 8, z, o + 8, z,
                          o + 12, z, o + 12, z);
}

QUARN_AVX2 inline Bgr16 SixteenPixels(__m256i source) {
  const __m256i luma = _mm256_and_si256(source, _mm256_set1_epi16(0x00FF));
  const __m256i cb = _mm256_shuffle_epi8(source, SpreadControl(1));
  const __m256i cr = _mm256_shuffle_epi8(source, SpreadControl(3));
  const __m256i cb3 = _mm256_add_epi16(_mm256_add_epi16(cb, cb), cb);
  const __m256i cr3 = _mm256_add_epi16(_mm256_add_epi16(cr, cr), cr);
  const __m256i bias = _mm256_set1_epi16(383);
  const __m256i blue = _mm256_srai_epi16(_mm256_sub_epi16(cb3, bias), 1);
  const __m256i red = _mm256_srai_epi16(_mm256_sub_epi16(cr3, bias), 1);
  const __m256i green = _mm256_srai_epi16(
      _mm256_sub_epi16(_mm256_sub_epi16(_mm256_set1_epi16(1152), cb3),
                       _mm256_add_epi16(cr3, cr3)),
      3);
  return Bgr16{_mm256_add_epi16(luma, blue), _mm256_add_epi16(luma, green),
               _mm256_add_epi16(luma, red)};
}

// Loads pixels 0..7 and 16..23 of a 32-pixel step, or 8..15 and 24..31, so
// that the in-lane packs below give each 128-bit lane 16 pixels in order.
QUARN_AVX2 inline __m256i LoadSplit(const uint8_t *source) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + 32)), 1);
}

// Byte i of the 48-byte B, G, R run of 16 pixels is channel i % 3 of pixel
// i / 3. Shuffle control that gathers from one channel's plane the bytes of
// 16-byte part `part` that belong to it (0x80 leaves a zero).
constexpr uint8_t PlaneIndex(int channel, int part, int i) {
  const int j = 16 * part + i;
  return j % 3 == channel ? static_cast<uint8_t>(j / 3) : 0x80;
}

struct InterleaveControls {
  uint8_t bytes[3][3][16];  // [part][channel][byte]
};

constexpr InterleaveControls MakeInterleaveControls() {
  InterleaveControls controls{};
  for (int part = 0; part < 3; ++part) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int i = 0; i < 16; ++i) {
        controls.bytes[part][channel][i] = PlaneIndex(channel, part, i);
      }
    }
  }
  return controls;
}

constexpr InterleaveControls kInterleave = MakeInterleaveControls();

QUARN_AVX2 inline __m256i Control(int part, int channel) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(kInterleave.bytes[part][channel])));
}

// 16-byte part `part` of each lane's 48-byte run.
QUARN_AVX2 inline __m256i InterleavePart(__m256i b, __m256i g, __m256i r,
                                         int part) {
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_shuffle_epi8(b, Control(part, 0)),
                      _mm256_shuffle_epi8(g, Control(part, 1))),
      _mm256_shuffle_epi8(r, Control(part, 2)));
}

}  // namespace

QUARN_AVX2 void Yuy2ToBgrRow_AVX2(const uint8_t *source, uint8_t *destination,
                                  int pixelCount) {
  const int vectorPixels = pixelCount & ~31;
  for (int i = 0; i < vectorPixels; i += 32) {
    const Bgr16 first = SixteenPixels(LoadSplit(source));
    const Bgr16 second = SixteenPixels(LoadSplit(source + 16));
    // The saturating packs are the clamp to 0..255; lane 0 now holds pixels
    // 0..15 and lane 1 pixels 16..31.
    const __m256i b = _mm256_packus_epi16(first.b, second.b);
    const __m256i g = _mm256_packus_epi16(first.g, second.g);
    const __m256i r = _mm256_packus_epi16(first.r, second.r);
    const __m256i part0 = InterleavePart(b, g, r, 0);
    const __m256i part1 = InterleavePart(b, g, r, 1);
    const __m256i part2 = InterleavePart(b, g, r, 2);
    auto *out = reinterpret_cast<__m256i *>(destination);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(part0, part1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(part2, part0, 0x30));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(part1, part2, 0x31));
    source += 64;
    destination += 96;
  }
  Yuy2ToBgrRow_C(source, destination, pixelCount - vectorPixels);
}

}  // namespace quarn

#endif
