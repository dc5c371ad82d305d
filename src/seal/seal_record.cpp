/*
 * Turns a seal record into its fixed 187-byte form and back. Each offset builds on the one before,
 * and both directions share them, so decoding undoes encoding. Fields are copied one by one and
 * integers go through little-endian helpers, which keeps struct padding and the host's byte order
 * out of the signed bytes.
 */
#include "seal/seal_record.h"

#include <cstring>

#include "module/byte_order.h"

namespace quarn {

const uint8_t kSealIdentifier[kSealIdentifierBytes] = {
    'Q', 'u', 'a', 'r', 'n', 'S', 'e', 'a', 'l', 0};

namespace {

constexpr int kVersionOffset = kSealIdentifierBytes;
constexpr int kPublicKeyOffset = kVersionOffset + 1;
constexpr int kSignedAtOffset = kPublicKeyOffset + kSealPublicKeyBytes;
constexpr int kStillSizeOffset = kSignedAtOffset + 8;
constexpr int kDigestOffset = kStillSizeOffset + 8;
constexpr int kSignatureOffset = kDigestOffset + kSealDigestBytes;
// Ties the chain of offsets to the layout in the header: 10 + 1 + 32 + 8 + 8 = 59, then 59 + 64 +
// 64 = 187. A changed field size stops the build here.
static_assert(kDigestOffset == kSealTailOffset);
static_assert(kSignatureOffset + kSealSignatureBytes == kSealRecordBytes);

}  // namespace

void EncodeSealRecord(const SealRecord &record, uint8_t *out) {
  std::memcpy(out, kSealIdentifier, kSealIdentifierBytes);
  out[kVersionOffset] = kSealVersion;
  std::memcpy(out + kPublicKeyOffset, record.publicKey, kSealPublicKeyBytes);
  PutLe64(out + kSignedAtOffset, static_cast<uint64_t>(record.signedAt));
  PutLe64(out + kStillSizeOffset, record.stillSize);
  std::memcpy(out + kDigestOffset, record.digest, kSealDigestBytes);
  std::memcpy(out + kSignatureOffset, record.signature, kSealSignatureBytes);
}

bool DecodeSealRecord(const uint8_t *bytes, size_t length, SealRecord &record) {
  // The length is tested first, so a short buffer is not read past its end. A refusal leaves
  // record unwritten.
  if (length != kSealRecordBytes ||
      std::memcmp(bytes, kSealIdentifier, kSealIdentifierBytes) != 0 ||
      bytes[kVersionOffset] != kSealVersion) {
    return false;
  }
  std::memcpy(record.publicKey, bytes + kPublicKeyOffset, kSealPublicKeyBytes);
  record.signedAt = static_cast<int64_t>(GetLe64(bytes + kSignedAtOffset));
  record.stillSize = GetLe64(bytes + kStillSizeOffset);
  std::memcpy(record.digest, bytes + kDigestOffset, kSealDigestBytes);
  std::memcpy(record.signature, bytes + kSignatureOffset, kSealSignatureBytes);
  return true;
}

}  // namespace quarn
