#include "still/bmp_still_save.h"

#include <ctime>

#include "bmp/bmp_embed.h"
#include "bmp/bmp_format.h"
#include "platform/platform.h"
#include "seal/bmp_seal.h"

namespace quarn {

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
