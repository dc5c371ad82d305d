// Saving frames as watermarked JPEG stills and checking such stills.
#pragma once

#include <cstdint>

#include "module/extraction.h"
#include "module/watermark_module.h"

namespace quarn {

// A JPEG still that cannot be checked reports no bits and tamper 1.
constexpr int kJpegFailureTamper = 1;

// Rotates the logo by a fresh offset, stages the frame, encodes it into
// StreamBuffer and appends the trailer. Returns the file's length (stream and
// trailer, from StreamBuffer.data on), or 0 when the library or the codec
// refuses the frame or memory runs out.
int32_t ComposeWatermarkedJpeg(WatermarkModule &module, const uint8_t *frame,
                               int width, int height, bool packed,
                               bool rowOrder, int quality);

// The exported embedder's work: compose, then write the file whole. A frame
// that is refused writes nothing.
bool EmbedJpeg(WatermarkModule &module, const uint8_t *frame, int width,
               int height, bool packed, bool rowOrder, int quality,
               const char *path);

// Checks a whole watermarked file in memory (stream and trailer) and fills
// ResultBits; a null result comes with tamper 1.
Extraction ExtractJpegFromMemory(WatermarkModule &module, const uint8_t *data,
                                 int64_t length);

// The exported extractor's work: reads the whole file into StreamBuffer and
// checks it as ExtractJpegFromMemory does.
Extraction ExtractJpeg(WatermarkModule &module, const char *path);

}  // namespace quarn
