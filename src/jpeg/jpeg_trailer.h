// The 24 bytes that follow the stream of a watermarked JPEG still: five
// chain values, each TrailerStep above the one before, then the
// RotationOffset, all 32-bit little-endian.
#pragma once

#include <cstdint>

#include "module/watermark_module.h"

namespace quarn {

constexpr int32_t kJpegTrailerBytes = 24;
constexpr int32_t TrailerStep = 10732007;
constexpr int32_t TrailerBaseBound = 32749;  // the largest prime below 2^15
static_assert(int64_t{TrailerBaseBound} - 1 + 4 * int64_t{TrailerStep} <=
                  INT32_MAX,
              "chain value 4 must stay a signed 32-bit integer");

// Draws chain value 0, derives the other four into module.ChainValues and
// writes the trailer with module.RotationOffset at out.
void WriteJpegTrailer(WatermarkModule &module, uint8_t *out);

// Reads the chain values of the trailer at in into module.ChainValues and,
// when they form a chain, the RotationOffset. True when the chain is intact
// and the offset lies in 0..1023.
bool ReadJpegTrailer(WatermarkModule &module, const uint8_t *in);

}  // namespace quarn
