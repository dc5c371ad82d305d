#include "seal/bmp_seal.h"

#include "bmp/bmp_format.h"
#include "platform/platform.h"

namespace quarn {

namespace {

void DigestBmp(const uint8_t *header, const uint8_t *pixels, size_t n,
               uint8_t *digest) {
  StillDigest hash;
  StartBmpDigest(hash, header);
  AddToStillDigest(hash, pixels, n);
  FinishStillDigest(hash, digest);
}

}  // namespace

void StartBmpDigest(StillDigest &digest, const uint8_t *header) {
  // No record lies inside a BMP still: nothing of it counts as zero.
  StartStillDigest(digest, -1);
  AddToStillDigest(digest, header, kBmpHeaderBytes);
}

std::string BmpSealPath(const char *stillPath) {
  return std::string(stillPath) + ".seal";
}

void ComposeBmpSeal(const SealKeys &keys, const uint8_t *header,
                    const uint8_t *pixels, size_t n, int64_t signedAt,
                    uint8_t *record) {
  SealRecord sealed;
  // The signed size is header plus pixels: 100 pixel bytes give 54 + 100 = 154. CheckBmpSeal must
  // form the same sum, or a good seal would fail on its size.
  StartSealRecord(keys, signedAt, kBmpHeaderBytes + n, sealed);
  uint8_t digest[kSealDigestBytes];
  DigestBmp(header, pixels, n, digest);
  SignSealRecord(keys, digest, sealed);
  EncodeSealRecord(sealed, record);
}

SealCheck CheckBmpSeal(const SealKeys &keys, const uint8_t *header,
                       const uint8_t *pixels, size_t n, const uint8_t *record,
                       size_t recordLength) {
  if (record == nullptr) return SealCheck{};
  uint8_t digest[kSealDigestBytes];
  DigestBmp(header, pixels, n, digest);
  return JudgeSeal(keys, record, recordLength, kBmpHeaderBytes + n, digest);
}

bool ReadBmpSeal(const char *stillPath, uint8_t *record, size_t &recordLength) {
  const std::string path = BmpSealPath(stillPath);
  ReadableFile file;
  if (!PlatformOpenForReading(path.c_str(), file)) return false;
  // A seal file of another length, or one that cannot be read in full, is
  // no record of ours: it is judged as an empty one.
  recordLength = file.length == kSealRecordBytes &&
                         PlatformReadAt(file, 0, record, kSealRecordBytes)
                     ? kSealRecordBytes
                     : 0;
  PlatformClose(file);
  return true;
}

}  // namespace quarn
