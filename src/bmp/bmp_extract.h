// Checking watermarked BMP stills.
#pragma once

#include <cstdint>

#include "module/extraction.h"
#include "module/vote_table.h"
#include "module/watermark_module.h"

namespace quarn {

// A BMP still that cannot be checked reports no bits and tamper 0.
constexpr int kBmpFailureTamper = 0;

// Checks n pixel bytes (the file from offset 54 on) and fills ResultBits.
// votes, when given, receives the table of a still that carries the
// signature.
Extraction VerifyBmpPixels(WatermarkModule &module, const uint8_t *pixels,
                           int64_t n, VoteTable *votes = nullptr);

// A whole BMP file in memory.
Extraction ExtractBmpFromMemory(WatermarkModule &module, const uint8_t *file,
                                int64_t length, VoteTable *votes = nullptr);

// The exported extractor's work: reads the pixel bytes into FrameBuffer.
Extraction ExtractBmp(WatermarkModule &module, const char *path);

}  // namespace quarn
