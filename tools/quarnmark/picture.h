// A decoded picture as the engine takes a 24-bit frame: B, G, R per pixel,
// rows of 3 x width bytes, top row first.
#pragma once

#include <cstdint>
#include <vector>

namespace quarnmark {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;
};

// The largest picture the engine can stage: width x height x 3 bytes must
// fit a 32-bit signed count.
bool FitsEngineFrame(int64_t width, int64_t height, int bytesPerPixel);

}  // namespace quarnmark
