#include "seal/still_seal_check.h"

#include "bmp/bmp_format.h"
#include "platform/platform.h"
#include "seal/bmp_seal.h"
#include "seal/jpeg_seal.h"

namespace quarn {

SealCheck JudgeStillSeal(const SealKeys &keys, const uint8_t *still,
                         size_t length, const char *path) {
  if (length >= 2 && still[0] == 0xFF && still[1] == 0xD8) {
    return CheckJpegSeal(keys, still, length);
  }
  uint8_t record[kSealRecordBytes];
  size_t recordLength = 0;
  if (path != nullptr && length >= kBmpHeaderBytes && still[0] == 'B' &&
      still[1] == 'M' && ReadBmpSeal(path, record, recordLength)) {
    return CheckBmpSeal(keys, still, still + kBmpHeaderBytes,
                        length - kBmpHeaderBytes, record, recordLength);
  }
  return SealCheck{};
}

bool CheckStillSeal(WatermarkModule &module, const char *path, SealCheck &check) {
  ReadableFile file;
  if (!PlatformOpenForReading(path, file)) return false;
  const bool read =
      file.length <= INT32_MAX &&
      GrowBuffer(module.StreamBuffer, static_cast<int32_t>(file.length)) &&
      PlatformReadAt(file, 0, module.StreamBuffer.data, size_t(file.length));
  PlatformClose(file);
  if (read) {
    check = JudgeStillSeal(module.Seal, module.StreamBuffer.data,
                           size_t(file.length), path);
  }
  return read;
}

}  // namespace quarn
