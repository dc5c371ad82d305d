// PNG pictures through libpng's simplified interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace quarnmark {

// Decodes a PNG of any colour type and depth to 8-bit B, G, R; transparent
// parts are laid on black. Throws ToolError "PATH: REASON".
Picture DecodePng(const std::string &path, const std::vector<uint8_t> &file);

// Writes the picture as an 8-bit RGB PNG. Throws ToolError.
void WritePicturePng(const std::string &path, const Picture &picture);

// The picture as an 8-bit RGB PNG in memory. Throws ToolError.
std::vector<uint8_t> EncodePicturePng(const Picture &picture);

// Writes an 8-bit grayscale PNG; rows top first. Throws ToolError.
void WriteGrayPng(const std::string &path, int width, int height,
                  const std::vector<uint8_t> &gray);

}  // namespace quarnmark
