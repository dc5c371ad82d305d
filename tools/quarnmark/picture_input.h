// The frames that `quarnmark embed` saves: ordinary pictures decoded by
// their own libraries, or raw frames as a capture device delivers them.
#pragma once

#include <string>
#include <vector>

#include "picture.h"

namespace quarnmark {

// Reads a PNG (libpng), JPEG (the codec), binary PPM or PGM (P6, P5) or
// BMP (stb_image); the kind is told by the content.
// Throws ToolError "PATH: REASON" (status 2).
Picture ReadPicture(const std::string &path);

// The same for a picture's bytes in memory; path names it in messages.
Picture DecodePicture(const std::string &path, const std::vector<uint8_t> &file);

enum class RawKind { Bgr24, Yuy2 };

struct RawFrame {
  RawKind kind = RawKind::Bgr24;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;  // rows in the order the file holds them
};

// Reads a headerless frame of exactly width x height pixels.
RawFrame ReadRawFrame(const std::string &path, RawKind kind, int width,
                      int height);

}  // namespace quarnmark
