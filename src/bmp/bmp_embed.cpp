#include "bmp/bmp_embed.h"

#include <cstring>

#include "bmp/bmp_format.h"
#include "bmp/bmp_marking.h"
#include "frame/frame_staging.h"
#include "platform/platform.h"

namespace quarn {

int32_t ComposeWatermarkedBmp(WatermarkModule &module, const uint8_t *frame,
                              int width, int height, bool packed,
                              bool rowOrder, uint8_t *header) {
  int32_t pixelBytes = StagedFrameBytes(width, height, packed);
  // The file size field must hold 54 + L, and the signature and checksum
  // fields must lie inside the pixels.
  if (pixelBytes < kBmpLogoStart || pixelBytes > INT32_MAX - kBmpHeaderBytes) {
    return -1;
  }
  std::memcpy(module.WorkingBits, module.LogoBits, kLogoBitCount);
  // FrameBuffer row 0 is the bottom row of the BMP picture. The flag works in
  // opposite senses for the two formats: a top-down packed frame and a
  // bottom-up 24-bit frame are both passed with it clear.
  bool reverseRows = packed ? !rowOrder : rowOrder;
  if (!StageFrame(module, frame, width, height, packed, reverseRows)) return -1;
  MarkBmpPixels(module.FrameBuffer.data, pixelBytes, module.WorkingBits);
  FillBmpHeader(header, width, height, pixelBytes);
  return pixelBytes;
}

bool EmbedBmp(WatermarkModule &module, const uint8_t *frame, int width,
              int height, bool packed, bool rowOrder, const char *path) {
  uint8_t header[kBmpHeaderBytes];
  int32_t pixelBytes =
      ComposeWatermarkedBmp(module, frame, width, height, packed, rowOrder, header);
  if (pixelBytes < 0) return false;
  const WriteChunk chunks[] = {{header, sizeof header},
                               {module.FrameBuffer.data,
                                static_cast<size_t>(pixelBytes)}};
  return PlatformWriteFile(path, chunks, 2);
}

}  // namespace quarn
