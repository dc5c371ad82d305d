#include "bmp/bmp_format.h"

#include <algorithm>
#include <cstring>

#include "bmp/bmp_pixel_rows.h"
#include "module/byte_order.h"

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
  const MarkBmpRowFunction markRow = SelectMarkBmpRow();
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

void FillBmpHeader(uint8_t *header, int width, int height, int32_t pixelBytes) {
  std::memset(header, 0, kBmpHeaderBytes);
  header[0] = 'B';
  header[1] = 'M';
  PutLe32(header + 2, static_cast<uint32_t>(kBmpHeaderBytes + pixelBytes));
  PutLe32(header + 10, kBmpHeaderBytes);
  PutLe32(header + 14, 40);
  PutLe32(header + 18, static_cast<uint32_t>(width));
  PutLe32(header + 22, static_cast<uint32_t>(height));
  PutLe16(header + 26, 1);
  PutLe16(header + 28, 24);
  PutLe32(header + 34, static_cast<uint32_t>(pixelBytes));
}

}  // namespace quarn
