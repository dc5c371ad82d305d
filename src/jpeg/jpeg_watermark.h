// Saving frames as watermarked JPEG stills and checking such stills.
#pragma once

#include <cstdint>

#include "frame/frame_layout.h"
#include "module/embedding.h"
#include "module/extraction.h"
#include "module/vote_table.h"
#include "module/watermark_module.h"
#include "tamper/carrier_log.h"

namespace quarn {

// A JPEG still that cannot be checked reports no bits and tamper 1.
constexpr int kJpegFailureTamper = 1;

// Rotates the logo by a fresh offset, stages the frame, encodes it into
// StreamBuffer and appends the trailer. Returns the file's length (stream and
// trailer, from StreamBuffer.data on), or 0 when the library or the codec
// refuses the frame or memory runs out; failure then says which.
int32_t ComposeWatermarkedJpeg(WatermarkModule &module, const uint8_t *frame,
                               const FrameLayout &layout, int quality,
                               Embedding &failure);

// The exported embedder's work: compose, then write the file whole. A frame
// that is refused writes nothing.
Embedding EmbedJpeg(WatermarkModule &module, const uint8_t *frame,
                    const FrameLayout &layout, int quality, const char *path);

// Checks a whole watermarked file in memory (stream and trailer) and fills
// ResultBits; a null result comes with tamper 1. votes, when given, receives
// the table of a complete decode (status Intact or MixedVotes); carriers,
// when given, receives the decode's carriers for the tamper map.
Extraction ExtractJpegFromMemory(WatermarkModule &module, const uint8_t *data,
                                 int64_t length, VoteTable *votes = nullptr,
                                 CarrierLog *carriers = nullptr);

// The exported extractor's work: reads the whole file into StreamBuffer and
// checks it as ExtractJpegFromMemory does.
Extraction ExtractJpeg(WatermarkModule &module, const char *path);

}  // namespace quarn
