/*
 * Turns a frame into a watermarked JPEG still and reads the bits back out of one. Embedding
 * rotates the logo bits by a random offset, stages and encodes the frame, appends the trailer that
 * holds the offset, and seals last when the module has a signing key. Extraction reads the trailer
 * before it decodes, because the offset is needed to turn the decoded bits back. Both directions
 * work in the module's WorkingBits and RotationOffset, so each call can overwrite what the
 * previous one left there.
 */
#include "jpeg/jpeg_watermark.h"

#include <ctime>

#include "frame/frame_staging.h"
#include "jpeg/frame_header.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_trailer.h"
#include "module/random.h"
#include "platform/platform.h"
#include "seal/jpeg_seal.h"

namespace quarn {

namespace {

constexpr Extraction JpegFailure(ExtractStatus status) {
  return Extraction{nullptr, kJpegFailureTamper, status};
}

}  // namespace

int32_t ComposeWatermarkedJpeg(WatermarkModule &module, const uint8_t *frame,
                               const FrameLayout &layout, int quality,
                               Embedding &failure) {
  // Tested before the first draw, so a refused frame uses up no random number and leaves the
  // module's rotation and bits alone.
  if (StagedFrameBytes(layout) < 0) {
    failure = EmbedFailure(EmbedStatus::FrameRefused);
    return 0;
  }
  module.RotationOffset = DrawRandom() % kLogoBitCount;
  // With offset 1000, WorkingBits[0] is LogoBits[1000] and WorkingBits[24] wraps round to
  // LogoBits[0].
  for (int i = 0; i < kLogoBitCount; ++i) {
    module.WorkingBits[i] =
        module.LogoBits[(module.RotationOffset + i) % kLogoBitCount];
  }
  const StagedFrame staged = StageFrame(module, frame, layout, StillFormat::Jpeg);
  if (staged.rows == nullptr) {
    failure = EmbedFailure(EmbedStatus::OutOfMemory);
    return 0;
  }
  // A sealed still carries a placeholder record that is signed once the
  // whole still, trailer included, is there.
  uint8_t placeholder[kSealRecordBytes];
  SealPlaceholder(placeholder);
  const MarkerSegment seal{kJpegSealMarker, placeholder, kSealRecordBytes};
  const bool sealed = module.Seal.signingKey != nullptr;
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
  const int32_t length = n + kJpegTrailerBytes;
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
  // On 0 the outcome already holds the reason, and nothing is written to path.
  if (length == 0) return outcome;
  const WriteChunk file{module.StreamBuffer.data, static_cast<size_t>(length)};
  return WrittenStill(PlatformWriteFile(path, &file, 1));
}

Extraction ExtractJpegFromMemory(WatermarkModule &module, const uint8_t *data,
                                 int64_t length, VoteTable *votes,
                                 CarrierLog *carriers) {
  if (carriers != nullptr) EmptyCarrierLog(*carriers);
  // Keeps streamLength below from going negative; the next test keeps its cast within 32 bits.
  if (length < kJpegTrailerBytes) return JpegFailure(ExtractStatus::BrokenTrailer);
  if (length > INT32_MAX) return JpegFailure(ExtractStatus::Unreadable);
  // The walk runs over the whole file, trailer included.
  if (!FindStartOfFrame(data, length)) {
    return JpegFailure(ExtractStatus::NoFrameHeader);
  }
  const auto streamLength = static_cast<int32_t>(length - kJpegTrailerBytes);
  if (!ReadJpegTrailer(module, data + streamLength)) {
    return JpegFailure(ExtractStatus::BrokenTrailer);
  }
  ExtractStatus status =
      DecodeWatermarkedJpeg(data, streamLength, module.WorkingBits, votes,
                            carriers);
  // Streams refused for the work they ask for give no bits at all.
  if (status == ExtractStatus::TooManyScans || status == ExtractStatus::TooMuchWork) {
    return JpegFailure(status);
  }
  // Inverse of the embedding's rotation: with offset 1000, working bit 24 returns to place 0.
  // After CodecRepaired or CodecFailure the decoder has left WorkingBits as it was, so the bits
  // copied here are then not this stream's.
  for (int i = 0; i < kLogoBitCount; ++i) {
    module.ResultBits[(i + module.RotationOffset) % kLogoBitCount] =
        module.WorkingBits[i];
  }
  // MixedVotes, CodecRepaired and CodecFailure count as tampering but still return the module's
  // array, after FillWithNoise, where JpegFailure returns null.
  const int tamper = status == ExtractStatus::Intact ? 0 : 1;
  if (tamper != 0) FillWithNoise(module.ResultBits);
  return Extraction{module.ResultBits, tamper, status};
}

// The file's bytes go through StreamBuffer, which the embedding also fills, so a still composed
// there earlier does not outlast this call.
Extraction ExtractJpeg(WatermarkModule &module, const char *path) {
  int32_t length = 0;
  switch (ReadWholeFile(module, path, length)) {
    case WholeFileRead::Read:
      return ExtractJpegFromMemory(module, module.StreamBuffer.data, length);
    case WholeFileRead::OutOfMemory:
      return JpegFailure(ExtractStatus::OutOfMemory);
    case WholeFileRead::Unreadable:
      break;
  }
  return JpegFailure(ExtractStatus::Unreadable);
}

}  // namespace quarn
