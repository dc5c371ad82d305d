// The JPEG encoder on the worker threads: the frame's rows are cut into
// stripes of whole MCU rows, each quantized and Huffman-coded by a codec
// compressor of its own, and the pieces joined into the stream that
// EncodeWatermarkedJpeg writes on one thread, byte for byte.
//
// Only the bit cursor and each component's previous DC run from one stripe
// into the next. A block's carriers are judged before embedding, so each
// stripe counts its own, and prefix sums give each its starting cursor;
// shifting a stripe's DCs by the last DC of the stripe above keeps every
// difference the serial coder writes.
#pragma once

#include "jpeg/jpeg_encoder.h"

namespace quarn {

// Frames of fewer pixels stay on one thread: starting the stripes would
// cost more than it saves.
constexpr int64_t kStripedFramePixels = 2'000'000;

// EncodeWatermarkedJpeg's stream, made in stripes of stripeMcuRows MCU rows
// (the last one takes what is left) on the worker threads. Its result and
// failures are EncodeWatermarkedJpeg's; memory runs out in more places.
int32_t EncodeStripedJpeg(const uint8_t *rows, int width, int height,
                          RowOrder order, ByteBuffer &output, int quality,
                          const uint8_t *bits, Embedding &failure,
                          const MarkerSegment *segment, int stripeMcuRows);

// The stripe height EncodeWatermarkedJpeg uses for a frame with threads
// working on it, or 0 when the frame stays on one thread.
int StripeMcuRowsFor(int width, int height, int threads);

}  // namespace quarn
