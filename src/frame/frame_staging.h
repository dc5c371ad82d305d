// Checks a caller's frame and stages it in FrameBuffer as 24-bit B, G, R.
#pragma once

#include <cstdint>

#include "module/watermark_module.h"

namespace quarn {

// The bytes of the staged 24-bit frame, or -1 when the frame is refused:
// width or height not positive, width x height x 3 above 2^31 - 1, or a
// packed frame of odd width.
int32_t StagedFrameBytes(int width, int height, bool packed);

// Grows FrameBuffer and fills it from frame. With reverseRows, FrameBuffer
// row i is frame row height - 1 - i. The frame must have passed
// StagedFrameBytes.
bool StageFrame(WatermarkModule &module, const uint8_t *frame, int width,
                int height, bool packed, bool reverseRows);

}  // namespace quarn
