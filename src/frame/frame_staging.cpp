#include "frame/frame_staging.h"

#include <cstring>

#include "frame/yuy2_convert.h"

namespace quarn {

int32_t StagedFrameBytes(int width, int height, bool packed) {
  if (width <= 0 || height <= 0) return -1;
  if (packed && width % 2 != 0) return -1;
  int64_t bytes = static_cast<int64_t>(width) * height * 3;
  if (bytes > INT32_MAX) return -1;
  return static_cast<int32_t>(bytes);
}

bool StageFrame(WatermarkModule &module, const uint8_t *frame, int width,
                int height, bool packed, bool reverseRows) {
  int32_t bytes = StagedFrameBytes(width, height, packed);
  if (bytes < 0 || !GrowBuffer(module.FrameBuffer, bytes)) return false;
  uint8_t *staged = module.FrameBuffer.data;
  if (packed) {
    (reverseRows ? ConvertYuy2ToBgrFlipped : ConvertYuy2ToBgr)(frame, staged,
                                                              width, height);
  } else if (!reverseRows) {
    std::memcpy(staged, frame, static_cast<size_t>(bytes));
  } else {
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int i = 0; i < height; ++i) {
      std::memcpy(staged + i * stride,
                  frame + static_cast<size_t>(height - 1 - i) * stride, stride);
    }
  }
  return true;
}

}  // namespace quarn
