// Compresses a 24-bit frame into a baseline JPEG stream whose carriers hold
// a 1024-bit sequence.
#pragma once

#include <cstdint>

#include "module/watermark_module.h"

namespace quarn {

// Compresses width x height pixels of 3 bytes, stored row after row from
// rows, into output (which grows as needed and always keeps room for the
// trailer after the stream), embedding the 1024 bytes at bits. bottomFirst
// hands the rows to the codec from the last to the first; swapRedBlue reads
// the pixels as B, G, R rather than R, G, B. Returns the stream's length, or
// 0 when the codec refused the frame or memory ran out.
int32_t EncodeWatermarkedJpeg(const uint8_t *rows, ByteBuffer &output,
                              int width, int height, int quality,
                              bool bottomFirst, bool swapRedBlue,
                              const uint8_t *bits);

}  // namespace quarn
