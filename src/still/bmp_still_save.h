// Saving a frame as a watermarked BMP still: marked, written whole and,
// with a signing key, sealed in a seal file beside it.
#pragma once

#include "frame/frame_layout.h"
#include "module/embedding.h"
#include "module/watermark_module.h"

namespace quarn {

// The exported embedder's work: compose, then write the file whole.
Embedding EmbedBmp(WatermarkModule &module, const uint8_t *frame,
                   const FrameLayout &layout, const char *path);

}  // namespace quarn
