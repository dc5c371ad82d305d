// Turns a caller's frame into the 24-bit B, G, R rows a still format takes,
// in FrameBuffer or, where the format allows it, where the caller holds them.
#pragma once

#include <cstdint>

#include "frame/frame_layout.h"
#include "module/watermark_module.h"

namespace quarn {

struct StagedFrame {
  const uint8_t *rows;  // null when FrameBuffer could not grow
  RowOrder order;
};

// Stages a frame that passed StagedFrameBytes by the rule of its still
// format: a BMP still gets every frame copied or converted into FrameBuffer,
// bottom row first, since it marks the pixels in place and stores its rows
// that way; a JPEG still reads a 24-bit frame in place and gets a packed one
// converted with its rows kept, since the encoder takes rows in either order.
StagedFrame StageFrame(WatermarkModule &module, const uint8_t *frame,
                       const FrameLayout &layout, StillFormat still);

}  // namespace quarn
