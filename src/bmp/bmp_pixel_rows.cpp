/*
 * Marks or counts one row of pixel bytes while summing them for the checksum, and picks the
 * version of each pass that suits the processor level. Marking sums the bytes after their low bits
 * are set, so counting the same bytes unchanged gives the same sum.
 */
#include "bmp/bmp_pixel_rows.h"

namespace quarn {

uint32_t MarkBmpRow_C(uint8_t *pixels, const uint8_t *pattern, int count) {
  uint32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    // With pattern 0 a byte of 201 becomes 200 and adds 200.
    pixels[i] = static_cast<uint8_t>((pixels[i] & 0xFE) | pattern[i]);
    sum += pixels[i];
  }
  return sum;
}

uint32_t CountBmpRow_C(const uint8_t *pixels, uint8_t *ones, int count) {
  uint32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    ones[i] = static_cast<uint8_t>(ones[i] + (pixels[i] & 1));
    sum += pixels[i];
  }
  return sum;
}

MarkBmpRowFunction MarkBmpRowAtLevel(CpuLevel level) {
#ifdef QUARN_X86_SIMD
  static constexpr MarkBmpRowFunction kVersions[] = {MarkBmpRow_C, MarkBmpRow_SSE2,
                                                     MarkBmpRow_AVX2};
#else
  // Without the vector versions, no level can select one.
  static constexpr MarkBmpRowFunction kVersions[] = {MarkBmpRow_C};
#endif
  return VersionAtLevel(level, kVersions);
}

CountBmpRowFunction CountBmpRowAtLevel(CpuLevel level) {
#ifdef QUARN_X86_SIMD
  static constexpr CountBmpRowFunction kVersions[] = {CountBmpRow_C, CountBmpRow_SSE2,
                                                      CountBmpRow_AVX2};
#else
  static constexpr CountBmpRowFunction kVersions[] = {CountBmpRow_C};
#endif
  return VersionAtLevel(level, kVersions);
}

}  // namespace quarn
