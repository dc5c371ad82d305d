// The watermarked BMP still: 54 header bytes, then 24-bit rows padded with
// zeros to a multiple of 4 bytes, whose bytes (padding included) carry, in
// their least significant bits, the signature (bytes 0..127), the checksum
// (128..159) and the logo cycle (160 on). Stills written before rows were
// padded read the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "module/watermark_module.h"

namespace quarn {

constexpr int kBmpHeaderBytes = 54;
constexpr int kBmpSignatureBits = 128;
constexpr int kBmpChecksumBits = 32;
constexpr int kBmpLogoStart = kBmpSignatureBits + kBmpChecksumBits;  // 160

namespace detail {
// The pattern is the bits of these 16 bytes, least significant bit first.
constexpr uint8_t kBmpSignatureSource[16] = {0x51, 0x57, 0xB3, 0x6C,
                                             0x1D, 0xE4, 0x8A, 0x39,
                                             0xC7, 0x52, 0xF0, 0x2E,
                                             0x95, 0x4B, 0x68, 0xA1};
constexpr std::array<uint8_t, kBmpSignatureBits> MakeBmpSignature() {
  std::array<uint8_t, kBmpSignatureBits> bits{};
  for (int p = 0; p < kBmpSignatureBits; ++p) {
    bits[p] = (kBmpSignatureSource[p / 8] >> (p % 8)) & 1;
  }
  return bits;
}
}  // namespace detail

// The identifying pattern, one bit per entry.
inline constexpr std::array<uint8_t, kBmpSignatureBits> BmpSignature =
    detail::MakeBmpSignature();

// The bytes of one row in the file: 3 x width rounded up to a multiple of 4.
constexpr size_t BmpPaddedRowBytes(int width) {
  return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
}

// Fills the 14-byte file header and 40-byte information header.
void FillBmpHeader(uint8_t *header, int width, int height, int32_t pixelBytes);

// Row length in bytes of a still whose n pixel bytes hold height rows of
// width pixels: unpadded or padded to a multiple of 4. Returns -1 when n
// fits neither.
int64_t BmpRowStride(int32_t width, int32_t height, int64_t n);

// What the header of a still of length bytes says of its picture.
struct BmpHeaderFields {
  int32_t width;
  int32_t height;
  int64_t stride;  // BmpRowStride of the picture and the pixel bytes
  // The header fits the file as the library writes it: 24 bits a pixel
  // from offset 54, a file size equal to the file's, and rows that fill
  // the pixel bytes exactly.
  bool fits;
};

// Reads the fields of the 54 header bytes of a still of length bytes.
BmpHeaderFields ReadBmpHeader(const uint8_t *header, int64_t length);

}  // namespace quarn
