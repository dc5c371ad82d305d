#include "frame/yuy2_convert.h"

#include <cstddef>


namespace quarn {

namespace {

inline uint8_t Clamp255(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Shift-only weights: B and R = Y + 1.5 d rounded half up, G = Y - 0.75 dr
// - 0.375 db rounded down. Right shifts of negative values floor.
inline void PixelToBgr(int y, int db, int dr, uint8_t *out) {
  out[0] = Clamp255((2 * y + 1 + 3 * db) >> 1);
  out[1] = Clamp255((8 * y - 6 * dr - 3 * db) >> 3);
  out[2] = Clamp255((2 * y + 1 + 3 * dr) >> 1);
}

}  // namespace

void Yuy2ToBgrRow_C(const uint8_t *source, uint8_t *destination,
                    int pixelCount) {
  for (int pair = 0; pair < pixelCount / 2; ++pair) {
    int db = source[1] - 128;
    int dr = source[3] - 128;
    PixelToBgr(source[0], db, dr, destination);
    PixelToBgr(source[2], db, dr, destination + 3);
    source += 4;
    destination += 6;
  }
}

Yuy2RowFunction Yuy2RowAtLevel(CpuLevel level) {
#ifdef QUARN_X86_SIMD
  static constexpr Yuy2RowFunction kVersions[] = {Yuy2ToBgrRow_C, Yuy2ToBgrRow_SSE2,
                                                  Yuy2ToBgrRow_AVX2};
#else
  static constexpr Yuy2RowFunction kVersions[] = {Yuy2ToBgrRow_C};
#endif
  return VersionAtLevel(level, kVersions);
}

void ConvertYuy2ToBgrFlipped(const uint8_t *source, uint8_t *destination,
                             int width, int height) {
  const Yuy2RowFunction row = Yuy2RowAtLevel(gCpuLevel);
  const size_t sourceStride = static_cast<size_t>(width) * 2;
  const size_t destinationStride = static_cast<size_t>(width) * 3;
  for (int r = height - 1; r >= 0; --r) {
    row(source + static_cast<size_t>(r) * sourceStride, destination, width);
    destination += destinationStride;
  }
}

void ConvertYuy2ToBgr(const uint8_t *source, uint8_t *destination, int width,
                      int height) {
  // Contiguous rows in the same order are one long row. The embedders refuse
  // frames of more than 2^31 - 1 bytes, so the pixel count fits an int.
  Yuy2RowAtLevel(gCpuLevel)(source, destination, width * height);
}

}  // namespace quarn
