/*
 * Chooses the seal check by the still's first bytes, not by its file name: FF D8 goes to the JPEG
 * check, BM to the BMP check, and anything else counts as Absent. The path serves only to find a
 * BMP's seal file.
 */
#include "seal/still_seal_check.h"

#include "bmp/bmp_format.h"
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
  // The length test keeps the pixel count below from wrapping under zero. A BMP without a path or
  // a seal file falls through to Absent.
  if (path != nullptr && length >= kBmpHeaderBytes && still[0] == 'B' &&
      still[1] == 'M' && ReadBmpSeal(path, record, recordLength)) {
    return CheckBmpSeal(keys, still, still + kBmpHeaderBytes,
                        length - kBmpHeaderBytes, record, recordLength);
  }
  return SealCheck{};
}

bool CheckStillSeal(WatermarkModule &module, const char *path, SealCheck &check) {
  int32_t length = 0;
  // On false, check is left as it was: there is no verdict, which differs from an invalid seal.
  if (ReadWholeFile(module, path, length) != WholeFileRead::Read) return false;
  check = JudgeStillSeal(module.Seal, module.StreamBuffer.data,
                         static_cast<size_t>(length), path);
  return true;
}

}  // namespace quarn
