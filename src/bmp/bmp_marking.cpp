#include "bmp/bmp_marking.h"

#include <algorithm>

#include "bmp/bmp_format.h"
#include "bmp/bmp_pixel_rows.h"

namespace quarn {

namespace {

inline uint8_t CarryBit(uint8_t v, uint8_t bit) {
  return static_cast<uint8_t>((v & 0xFE) | (bit == 1 ? 1 : 0));
}

}  // namespace

void MarkBmpPixels(uint8_t *pixels, int32_t n, const uint8_t *bits) {
  for (int p = 0; p < kBmpSignatureBits; ++p) {
    pixels[p] = CarryBit(pixels[p], BmpSignature[p]);
  }
  // The logo cycle and the checksum of the marked bytes in one pass, a
  // cycle of 1024 bytes at a time.
  uint8_t pattern[kLogoBitCount];
  for (int k = 0; k < kLogoBitCount; ++k) pattern[k] = bits[k] == 1 ? 1 : 0;
  const MarkBmpRowFunction markRow = MarkBmpRowAtLevel(gCpuLevel);
  uint32_t checksum = 0;
  for (int32_t p = kBmpLogoStart; p < n;) {
    const int32_t count = std::min<int32_t>(n - p, kLogoBitCount);
    checksum += markRow(pixels + p, pattern, count);
    p += count;
  }
  for (int i = 0; i < kBmpChecksumBits; ++i) {
    pixels[kBmpSignatureBits + i] = CarryBit(
        pixels[kBmpSignatureBits + i], static_cast<uint8_t>((checksum >> i) & 1));
  }
}

}  // namespace quarn
