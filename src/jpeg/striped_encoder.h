// The JPEG encoder on the worker threads: the frame's rows are cut into
// stripes of whole MCU rows, and the stream that EncodeWatermarkedJpeg
// writes on one thread is joined, byte for byte, from one codec compressor
// for each stripe.
//
// Only the bit cursor and each component's previous DC run from one stripe
// into the next. A block's carriers are judged before embedding, so each
// stripe's compressor quantizes its rows (the codec's transform and
// quantization), counting the carriers and keeping the MCUs the codec's
// coefficient controller hands on; once the stripe above has handed down
// its last cursor and last DCs, the stripe embeds its last MCU first and
// hands its own down, then embeds the rest and gives every MCU to the
// codec's Huffman coder, its DCs shifted by the last DCs above, which keeps
// every difference the serial coder writes. The pieces are then joined at
// their bit offsets. Stripes are handed out in order, so the one above is
// being quantized already; only the stripes in work keep their blocks.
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
