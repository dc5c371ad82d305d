// Marking a frame as the pixel bytes of a watermarked BMP still.
#pragma once

#include <cstdint>

#include "frame/frame_layout.h"
#include "module/embedding.h"
#include "module/watermark_module.h"

namespace quarn {

// Stages and marks the frame in FrameBuffer and fills header. Returns the
// pixel byte count, or 0 when the frame is refused or memory runs out;
// failure then says which.
int32_t ComposeWatermarkedBmp(WatermarkModule &module, const uint8_t *frame,
                              const FrameLayout &layout, uint8_t *header,
                              Embedding &failure);

}  // namespace quarn
