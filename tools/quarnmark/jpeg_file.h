// Plain JPEG decoding and encoding with the codec, for input pictures and
// for re-encoding a still in the demo. No watermark is involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace quarnmark {

// Decodes a baseline or progressive JPEG, colour or grayscale, to B, G, R.
// Any warning of the codec (damaged data) counts as failure. Throws
// ToolError "PATH: REASON".
Picture DecodeJpeg(const std::string &path, const std::vector<uint8_t> &file);

// Encodes with the codec's defaults at the given quality.
std::vector<uint8_t> EncodeJpeg(const Picture &picture, int quality);

}  // namespace quarnmark
