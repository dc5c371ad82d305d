#include "seal/still_seal_check.h"

#include "bmp/bmp_format.h"
#include "platform/platform.h"
#include "seal/bmp_seal.h"
#include "seal/jpeg_seal.h"

namespace quarn {

bool CheckStillSeal(WatermarkModule &module, const char *path, SealCheck &check) {
  ReadableFile file;
  if (!PlatformOpenForReading(path, file)) return false;
  bool read = file.length <= INT32_MAX &&
              GrowBuffer(module.StreamBuffer, static_cast<int32_t>(file.length)) &&
              PlatformReadAt(file, 0, module.StreamBuffer.data, size_t(file.length));
  PlatformClose(file);
  if (!read) return false;
  const uint8_t *still = module.StreamBuffer.data;
  const size_t length = size_t(file.length);
  check = SealCheck{};
  if (length >= 2 && still[0] == 0xFF && still[1] == 0xD8) {
    check = CheckJpegSeal(module.Seal, still, length);
  } else if (length >= kBmpHeaderBytes && still[0] == 'B' && still[1] == 'M') {
    uint8_t record[kSealRecordBytes];
    size_t recordLength = 0;
    if (ReadBmpSeal(path, record, recordLength)) {
      check = CheckBmpSeal(module.Seal, still, still + kBmpHeaderBytes,
                           length - kBmpHeaderBytes, record, recordLength);
    }
  }
  return true;
}

}  // namespace quarn
