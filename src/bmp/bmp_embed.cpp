#include "bmp/bmp_embed.h"

#include <cstring>

#include "bmp/bmp_format.h"
#include "bmp/bmp_marking.h"
#include "frame/frame_staging.h"
#include "platform/platform.h"

namespace quarn {

int32_t ComposeWatermarkedBmp(WatermarkModule &module, const uint8_t *frame,
                              const FrameLayout &layout, uint8_t *header,
                              Embedding &failure) {
  const int32_t pixelBytes = StagedFrameBytes(layout);
  // The file size field must hold 54 + L, and the signature and checksum
  // fields must lie inside the pixels.
  if (pixelBytes < kBmpLogoStart || pixelBytes > INT32_MAX - kBmpHeaderBytes) {
    failure = EmbedFailure(EmbedStatus::FrameRefused);
    return 0;
  }
  std::memcpy(module.WorkingBits, module.LogoBits, kLogoBitCount);
  if (StageFrame(module, frame, layout, StillFormat::Bmp).rows == nullptr) {
    failure = EmbedFailure(EmbedStatus::OutOfMemory);
    return 0;
  }
  // The staged rows stand bottom row first, as the file stores them.
  MarkBmpPixels(module.FrameBuffer.data, pixelBytes, module.WorkingBits);
  FillBmpHeader(header, layout.width, layout.height, pixelBytes);
  return pixelBytes;
}

Embedding EmbedBmp(WatermarkModule &module, const uint8_t *frame,
                   const FrameLayout &layout, const char *path) {
  uint8_t header[kBmpHeaderBytes];
  Embedding outcome;
  const int32_t pixelBytes =
      ComposeWatermarkedBmp(module, frame, layout, header, outcome);
  if (pixelBytes == 0) return outcome;
  const WriteChunk chunks[] = {{header, sizeof header},
                               {module.FrameBuffer.data,
                                static_cast<size_t>(pixelBytes)}};
  return WrittenStill(PlatformWriteFile(path, chunks, 2));
}

}  // namespace quarn
