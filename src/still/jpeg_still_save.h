// Saving a frame as a watermarked JPEG still: staged, encoded with the
// logo in its carriers, the trailer appended and, with a signing key, the
// still sealed.
#pragma once

#include <cstdint>

#include "frame/frame_layout.h"
#include "module/embedding.h"
#include "module/watermark_module.h"

namespace quarn {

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

}  // namespace quarn
