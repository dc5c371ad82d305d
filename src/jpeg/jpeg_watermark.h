// Saving frames as watermarked JPEG stills and checking such stills.
#pragma once

#include <cstdint>

#include "module/extraction.h"
#include "module/watermark_module.h"

namespace quarn {

// The exported embedder's work.
bool EmbedJpeg(WatermarkModule &module, const uint8_t *frame, int width,
               int height, bool packed, bool rowOrder, int quality,
               const char *path);

// The exported extractor's work; a null result comes with tamper 1.
Extraction ExtractJpeg(WatermarkModule &module, const char *path);

}  // namespace quarn
