#include "tamper/bmp_tamper_map.h"

#include <algorithm>

#include "bmp/bmp_format.h"

namespace quarn {

int64_t BmpRowStride(int32_t width, int32_t height, int64_t n) {
  if (width <= 0 || height <= 0) return -1;
  const int64_t unpadded = int64_t{3} * width;
  const int64_t padded = (unpadded + 3) & ~int64_t{3};
  if (unpadded * height == n) return unpadded;
  if (padded * height == n) return padded;
  return -1;
}

bool MapBmpPixels(const uint8_t *pixels, int64_t n, int32_t width,
                  int32_t height, const uint8_t *logoBits, TamperMap &map) {
  const int64_t stride = BmpRowStride(width, height, n);
  if (stride < 0 || !ResetTamperMap(map, width, height)) return false;
  // The cycle twice over, so that a run of up to 1024 bytes reads its
  // expected bits without wrapping.
  uint8_t expected[2 * kLogoBitCount];
  for (int i = 0; i < 2 * kLogoBitCount; ++i) {
    expected[i] = logoBits[i % kLogoBitCount];
  }
  const int64_t rowBytes = int64_t{3} * width;
  for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
    TamperCell *cellRow =
        map.cells + static_cast<int64_t>((height - 1 - fileRow) / kTamperCellSide) *
                        map.columns;
    const int64_t rowStart = fileRow * stride;
    for (int64_t x = 0; x < rowBytes; x += 3 * kTamperCellSide) {
      const int64_t begin = std::max<int64_t>(rowStart + x, kBmpLogoStart);
      const int64_t end = rowStart + std::min<int64_t>(x + 3 * kTamperCellSide, rowBytes);
      if (begin >= end) continue;
      const uint8_t *wanted = expected + (begin - kBmpLogoStart) % kLogoBitCount;
      int32_t mismatched = 0;
      for (int64_t p = begin; p < end; ++p) {
        mismatched += (pixels[p] ^ wanted[p - begin]) & 1;
      }
      TamperCell &cell = cellRow[x / (3 * kTamperCellSide)];
      cell.checked += static_cast<int32_t>(end - begin);
      cell.mismatched += mismatched;
    }
  }
  return true;
}

}  // namespace quarn
