/*
 * Writes the header of an uncompressed 24-bit BMP, little-endian fields at fixed offsets.
 */
#include "bmp/bmp_format.h"

#include <cstring>

#include "module/byte_order.h"

namespace quarn {

void FillBmpHeader(uint8_t *header, int width, int height, int32_t pixelBytes) {
  // Fields not set below stay zero; zero in the compression field at offset 30 means uncompressed
  // rows.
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
