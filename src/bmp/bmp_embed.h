// Saving frames as watermarked BMP stills.
#pragma once

#include <cstdint>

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

}  // namespace quarn
