// Saving a frame as a watermarked BMP still: marked, written whole and,
// with a signer, sealed by a Content Credentials manifest in its sidecar
// (NAME.c2pa), or with only a seal key by a seal file (NAME.bmp.seal).
#pragma once

#include "frame/frame_layout.h"
#include "module/embedding.h"
#include "module/watermark_module.h"

namespace quarn {

// The exported embedder's work: compose, then write the still and its
// sidecar as a pair (PlatformWriteStillPair), which removes every sidecar an
// earlier still left under its names.
Embedding EmbedBmp(WatermarkModule &module, const uint8_t *frame,
                   const FrameLayout &layout, const char *path);

}  // namespace quarn
