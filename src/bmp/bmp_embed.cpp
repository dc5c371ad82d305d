#include "bmp/bmp_embed.h"

#include <cstring>

#include "bmp/bmp_format.h"
#include "bmp/bmp_marking.h"
#include "frame/frame_staging.h"

namespace quarn {

namespace {

// Spreads the staged rows of rowBytes each apart to stride bytes, last row
// first so that no row is overwritten before it has moved, and zeroes the
// padding after each.
void PadRows(uint8_t *rows, size_t rowBytes, size_t stride, int height) {
  for (int r = height - 1; r >= 0; --r) {
    uint8_t *to = rows + static_cast<size_t>(r) * stride;
    std::memmove(to, rows + static_cast<size_t>(r) * rowBytes, rowBytes);
    std::memset(to + rowBytes, 0, stride - rowBytes);
  }
}

}  // namespace

int32_t ComposeWatermarkedBmp(WatermarkModule &module, const uint8_t *frame,
                              const FrameLayout &layout, uint8_t *header,
                              Embedding &failure) {
  const int32_t stagedBytes = StagedFrameBytes(layout);
  const size_t rowBytes = static_cast<size_t>(layout.width) * 3;
  const size_t stride = BmpPaddedRowBytes(layout.width);
  const int64_t pixelBytes = static_cast<int64_t>(stride) * layout.height;
  // The signature and checksum fields must lie inside the frame's own bytes,
  // and the file size field must hold 54 + L.
  if (stagedBytes < kBmpLogoStart || pixelBytes > INT32_MAX - kBmpHeaderBytes) {
    failure = EmbedFailure(EmbedStatus::FrameRefused);
    return 0;
  }
  std::memcpy(module.WorkingBits, module.LogoBits, kLogoBitCount);
  // Grown for the padded rows first, so that staging finds room enough.
  if (!GrowBuffer(module.FrameBuffer, static_cast<int32_t>(pixelBytes)) ||
      StageFrame(module, frame, layout, StillFormat::Bmp).rows == nullptr) {
    failure = EmbedFailure(EmbedStatus::OutOfMemory);
    return 0;
  }
  // The staged rows stand bottom row first, as the file stores them. The
  // padding is marked like every other byte after the headers, so the
  // reader, which takes every byte from offset 54 on, needs no change.
  if (stride != rowBytes) {
    PadRows(module.FrameBuffer.data, rowBytes, stride, layout.height);
  }
  MarkBmpPixels(module.FrameBuffer.data, static_cast<int32_t>(pixelBytes),
                module.WorkingBits);
  FillBmpHeader(header, layout.width, layout.height,
                static_cast<int32_t>(pixelBytes));
  return static_cast<int32_t>(pixelBytes);
}

}  // namespace quarn
