#include "still/jpeg_still_save.h"

#include <ctime>

#include "frame/frame_staging.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_trailer.h"
#include "module/random.h"
#include "platform/platform.h"
#include "seal/jpeg_manifest.h"
#include "seal/jpeg_seal.h"

namespace quarn {

int32_t ComposeWatermarkedJpeg(WatermarkModule &module, const uint8_t *frame,
                               const FrameLayout &layout, int quality,
                               Embedding &failure) {
  if (StagedFrameBytes(layout) < 0) {
    failure = EmbedFailure(EmbedStatus::FrameRefused);
    return 0;
  }
  module.RotationOffset = DrawRandom() % kLogoBitCount;
  for (int i = 0; i < kLogoBitCount; ++i) {
    module.WorkingBits[i] =
        module.LogoBits[(module.RotationOffset + i) % kLogoBitCount];
  }
  const StagedFrame staged = StageFrame(module, frame, layout, StillFormat::Jpeg);
  if (staged.rows == nullptr) {
    failure = EmbedFailure(EmbedStatus::OutOfMemory);
    return 0;
  }
  // A still is sealed once the whole of it, trailer included, is there:
  // with a signer, by a Content Credentials manifest inserted after the
  // JFIF header; else, with a seal key, by filling the placeholder record
  // that the encoder writes there.
  const bool credentials = module.Seal.signer.key != nullptr;
  uint8_t placeholder[kSealRecordBytes];
  SealPlaceholder(placeholder);
  const MarkerSegment seal{kJpegSealMarker, placeholder, kSealRecordBytes};
  const bool sealed = !credentials && module.Seal.signingKey != nullptr;
  const int32_t n =
      EncodeWatermarkedJpeg(staged.rows, layout.width, layout.height,
                            staged.order, module.StreamBuffer, quality,
                            module.WorkingBits, failure, sealed ? &seal : nullptr);
  if (n == 0) {
    // The trailer's draw is made all the same, so that the calls after this
    // one draw what they would have drawn.
    DrawRandom();
    return 0;
  }
  // The destination left room for the trailer after the stream.
  WriteJpegTrailer(module, module.StreamBuffer.data + n);
  int32_t length = n + kJpegTrailerBytes;
  if (credentials && !SealJpegWithManifest(module.Seal.signer, module.StreamBuffer,
                                           length, std::time(nullptr))) {
    failure = EmbedFailure(EmbedStatus::SealFailed);
    return 0;
  }
  if (sealed && !SealJpegStill(module.Seal, module.StreamBuffer.data,
                               size_t(length), std::time(nullptr))) {
    failure = EmbedFailure(EmbedStatus::SealFailed);
    return 0;
  }
  return length;
}

Embedding EmbedJpeg(WatermarkModule &module, const uint8_t *frame,
                    const FrameLayout &layout, int quality, const char *path) {
  Embedding outcome;
  const int32_t length =
      ComposeWatermarkedJpeg(module, frame, layout, quality, outcome);
  if (length == 0) return outcome;
  const WriteChunk file{module.StreamBuffer.data, static_cast<size_t>(length)};
  return WrittenStill(PlatformWriteFile(path, &file, 1));
}

}  // namespace quarn
