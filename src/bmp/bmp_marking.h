// The marking pass of a BMP still's pixel bytes.
#pragma once

#include <cstdint>

namespace quarn {

// Sets the low bits of pixels[0..n) to the signature, the logo cycle of
// bits and the checksum of bytes 160 on: their sum in wrapping 32-bit
// arithmetic, taken after they carry their logo bits. n is at least 160.
void MarkBmpPixels(uint8_t *pixels, int32_t n, const uint8_t *bits);

}  // namespace quarn
