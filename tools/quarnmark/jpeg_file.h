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

// The stream with its bottom rows cut off without re-encoding: the
// coefficients of the rows kept and the quantization tables are copied as
// they are, and so are the application segments when keepSegments is set.
// rows is a multiple of 16 below the picture's height. Throws ToolError.
std::vector<uint8_t> CropJpegBottomRows(const std::vector<uint8_t> &stream, int rows,
                                        bool keepSegments);

}  // namespace quarnmark
