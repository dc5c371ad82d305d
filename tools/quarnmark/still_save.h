// Saving a frame as a watermarked still, as `embed` and `demo` do.
#pragma once

#include <cstdint>
#include <string>

#include "frame/frame_layout.h"
#include "module/watermark_module.h"

namespace quarnmark {

// Saves the frame through the engine; a failed save throws a ToolError that
// names the file and the cause, e.g. "x.bmp: cannot be saved (write failed:
// No space left on device)".
void SaveStill(quarn::WatermarkModule &module, const uint8_t *frame,
               const quarn::FrameLayout &layout, quarn::StillFormat still,
               int quality, const std::string &path);

}  // namespace quarnmark
