#include "bmp/bmp_embed.h"

#include <cstring>
#include <ctime>

#include "bmp/bmp_format.h"
#include "bmp/bmp_marking.h"
#include "frame/frame_staging.h"
#include "platform/platform.h"
#include "seal/bmp_seal.h"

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
  const Embedding written = WrittenStill(PlatformWriteFile(path, chunks, 2));
  if (module.Seal.signingKey == nullptr || written.status != EmbedStatus::Saved) {
    return written;
  }
  // The seal file follows the still, and a failure of either fails the
  // call. A seal file left from an earlier still no longer matches and reads
  // as invalid, never as valid.
  uint8_t record[kSealRecordBytes];
  ComposeBmpSeal(module.Seal, header, module.FrameBuffer.data,
                 static_cast<size_t>(pixelBytes), std::time(nullptr), record);
  const WriteChunk seal{record, sizeof record};
  return WrittenStill(PlatformWriteFile(BmpSealPath(path).c_str(), &seal, 1));
}

}  // namespace quarn
