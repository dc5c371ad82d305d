// The JPEG encoder on the worker threads: the frame's rows are cut into
// stripes of whole MCU rows, and the stream that EncodeWatermarkedJpeg
// writes on one thread is joined, byte for byte, from one codec compressor
// for each stripe.
//
// Only the bit cursor and each component's previous DC run from one stripe
// into the next. A block's carriers are judged before embedding, so a first
// pass counts each stripe's carriers (the codec's transform and
// quantization, nothing coded) and prefix sums give each stripe its
// starting cursor; the stripe above's last MCU, embedded from there, gives
// its last DCs. The second pass is the serial encoder's compression of each
// stripe's rows, its DCs shifted by those last DCs just before the codec's
// Huffman coder takes each MCU, which keeps every difference the serial
// coder writes. The pieces are then joined at their bit offsets. Recomputing
// the transform costs less than keeping every stripe's blocks between the
// passes, which would take as much memory again as the frame.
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
