/*
 * Turns a watermarked file into its logo bits and a tamper verdict. Checks of length, frame header
 * and trailer come first; the decode then votes the bits into WorkingBits, and the offset read
 * from the trailer places them in ResultBits. Results point into the module, so a later check
 * overwrites them.
 */
#include "jpeg/jpeg_extract.h"

#include "jpeg/frame_header.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_trailer.h"
#include "module/random.h"

namespace quarn {

namespace {

constexpr Extraction JpegFailure(ExtractStatus status) {
  return Extraction{nullptr, kJpegFailureTamper, status};
}

}  // namespace

Extraction ExtractJpegFromMemory(WatermarkModule &module, const uint8_t *data,
                                 int64_t length, VoteTable *votes,
                                 CarrierLog *carriers) {
  // The decoder empties the log too, but the early returns below come before it.
  if (carriers != nullptr) EmptyCarrierLog(*carriers);
  if (length < kJpegTrailerBytes) return JpegFailure(ExtractStatus::BrokenTrailer);
  if (length > INT32_MAX) return JpegFailure(ExtractStatus::Unreadable);
  // The walk runs over the whole file, trailer included.
  if (!FindStartOfFrame(data, length)) {
    return JpegFailure(ExtractStatus::NoFrameHeader);
  }
  const auto streamLength = static_cast<int32_t>(length - kJpegTrailerBytes);
  // Has to precede the rotation below: success means RotationOffset is set and lies in 0..1023.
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
  // With offset 1000, working bit 30 lands at (30 + 1000) % 1024 = 6.
  for (int i = 0; i < kLogoBitCount; ++i) {
    module.ResultBits[(i + module.RotationOffset) % kLogoBitCount] =
        module.WorkingBits[i];
  }
  // MixedVotes counts as tampering too. After CodecFailure or CodecRepaired the decode left
  // WorkingBits as it was, so the loop copied older contents, which must not be returned as this
  // file's bits.
  const int tamper = status == ExtractStatus::Intact ? 0 : 1;
  if (tamper != 0) FillWithNoise(module.ResultBits);
  return Extraction{module.ResultBits, tamper, status};
}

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
