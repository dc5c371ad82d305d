// YUY2 frames converted to B, G, R by a video matrix before the engine
// sees them. The engine's own conversion (a fixed shift-only rule on full
// range samples) keeps every saved still the same on every machine; a
// video player instead reads YUY2 as limited range (Y 16..235, Cb and Cr
// 16..240) through the matrix of the video's standard. Converting first
// gives stills the colours the player shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnmark {

enum class Yuy2Matrix { Bt601, Bt709 };

// "bt601" or "bt709"; a usage error else.
Yuy2Matrix ParseYuy2Matrix(const std::string &name);

// width x height YUY2 pixels (width even) to as many B, G, R pixels, rows
// in the same order, by libyuv with the matrix's limited-range constants.
// Throws ToolError when this build has no libyuv.
std::vector<uint8_t> ConvertYuy2WithMatrix(const uint8_t *yuy2, int width, int height,
                                           Yuy2Matrix matrix);

}  // namespace quarnmark
