/*
 * Writes and reads the 54 header bytes of a 24-bit BMP still, with numbers stored low byte first.
 * ReadBmpHeader relies on BmpRowStride to tell whether the picture's rows fill the pixel bytes.
 */
#include "bmp/bmp_format.h"

#include <cstring>

#include "module/byte_order.h"

namespace quarn {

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

// A 5 x 3 picture fits 45 bytes (stride 15) or 48 (stride 16). When the width is a multiple of 4
// both lengths agree.
int64_t BmpRowStride(int32_t width, int32_t height, int64_t n) {
  if (width <= 0 || height <= 0) return -1;
  const int64_t unpadded = int64_t{3} * width;
  const auto padded = static_cast<int64_t>(BmpPaddedRowBytes(width));
  if (unpadded * height == n) return unpadded;
  if (padded * height == n) return padded;
  return -1;
}

BmpHeaderFields ReadBmpHeader(const uint8_t *header, int64_t length) {
  BmpHeaderFields fields;
  fields.width = static_cast<int32_t>(GetLe32(header + 18));
  fields.height = static_cast<int32_t>(GetLe32(header + 22));
  // A zero or negative size, or a length below 54, gives stride -1 here and so makes fits false.
  fields.stride = BmpRowStride(fields.width, fields.height, length - kBmpHeaderBytes);
  fields.fits = fields.stride >= 0 && GetLe32(header + 2) == static_cast<uint64_t>(length) &&
                GetLe32(header + 10) == kBmpHeaderBytes && GetLe16(header + 28) == 24;
  return fields;
}

}  // namespace quarn
