// Saving frames as watermarked BMP stills and checking such stills.
#pragma once

#include <cstdint>

#include "module/extraction.h"
#include "module/watermark_module.h"

namespace quarn {

// Stages and marks the frame in FrameBuffer and fills header. Returns the
// pixel byte count, or -1 when the frame is refused or memory runs out.
int32_t ComposeWatermarkedBmp(WatermarkModule &module, const uint8_t *frame,
                              int width, int height, bool packed,
                              bool rowOrder, uint8_t *header);

// The exported embedder's work: compose, then write the file whole.
bool EmbedBmp(WatermarkModule &module, const uint8_t *frame, int width,
              int height, bool packed, bool rowOrder, const char *path);

// Checks n pixel bytes (the file from offset 54 on) and fills ResultBits.
Extraction VerifyBmpPixels(WatermarkModule &module, const uint8_t *pixels,
                           int64_t n);

// A whole BMP file in memory.
Extraction ExtractBmpFromMemory(WatermarkModule &module, const uint8_t *file,
                                int64_t length);

// The exported extractor's work: reads the pixel bytes into FrameBuffer.
Extraction ExtractBmp(WatermarkModule &module, const char *path);

}  // namespace quarn
