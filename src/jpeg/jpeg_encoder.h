// Compresses a 24-bit frame into a baseline JPEG stream whose carriers hold
// a 1024-bit sequence.
#pragma once

#include <cstdint>

#include "frame/frame_layout.h"
#include "module/embedding.h"
#include "module/watermark_module.h"

namespace quarn {

// Compresses width x height pixels of 3 bytes, B, G, R, stored row after
// row from rows in the given order, into output (which grows as needed and
// always keeps room for the trailer after the stream), embedding the 1024
// bytes at bits. A segment, when given, is written right after the JFIF
// header. Returns the stream's length, or 0 when the codec refused the frame
// or memory ran out; failure then says which, with the codec's message.
struct MarkerSegment {
  int marker;  // the code after 0xFF, e.g. 0xEF for APP15
  const uint8_t *data;
  unsigned length;  // at most 65533
};
int32_t EncodeWatermarkedJpeg(const uint8_t *rows, int width, int height,
                              RowOrder order, ByteBuffer &output, int quality,
                              const uint8_t *bits, Embedding &failure,
                              const MarkerSegment *segment = nullptr);

}  // namespace quarn
