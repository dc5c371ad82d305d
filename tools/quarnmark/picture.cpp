/*
 * Checks a frame's size by division, so the byte count itself cannot overflow.
 */
#include "picture.h"

#include <cstdint>

namespace quarnmark {

bool FitsEngineFrame(int64_t width, int64_t height, int bytesPerPixel) {
  return width > 0 && height > 0 && width <= INT32_MAX / bytesPerPixel / height;
}

}  // namespace quarnmark
