/*
 * Hashes stills, signs records and judges them with libsodium. A still goes through start, add and
 * finish in that order; its digest then goes to SignSealRecord, once StartSealRecord has filled
 * the other fields, or to JudgeSeal for comparison. Signing and judging build the signed message
 * through one helper, so they agree on its bytes.
 */
#include "seal/seal_signature.h"

#include <algorithm>
#include <cstring>

namespace quarn {

static_assert(crypto_sign_BYTES == kSealSignatureBytes);
static_assert(crypto_generichash_BYTES_MAX == kSealDigestBytes);

namespace {

// What is signed: this domain string, the record's fields before its sealed
// tail, and the digest. The domain keeps a seal from being read as a
// signature of anything else the key might sign.
constexpr char kSealDomain[] = "QuarnWatermark sealed still";
constexpr size_t kDomainBytes = sizeof kSealDomain;  // with its zero
// 28 + 59 + 64 = 151 bytes.
constexpr size_t kSignedBytes = kDomainBytes + kSealTailOffset + kSealDigestBytes;

// Encoding the record first gives its fields in their stored byte order. Only the 59 bytes before
// the tail are taken from it, so the signature never becomes part of what it signs. The digest
// must already be in record.
void SignedMessage(const SealRecord &record, uint8_t *message) {
  uint8_t encoded[kSealRecordBytes];
  EncodeSealRecord(record, encoded);
  std::memcpy(message, kSealDomain, kDomainBytes);
  std::memcpy(message + kDomainBytes, encoded, kSealTailOffset);
  std::memcpy(message + kDomainBytes + kSealTailOffset, record.digest,
              kSealDigestBytes);
}

}  // namespace

void StartStillDigest(StillDigest &digest, int64_t sealedTailAt) {
  crypto_generichash_init(&digest.state, nullptr, 0, kSealDigestBytes);
  digest.position = 0;
  // With -1 both ends are the largest value, so the window is empty and no piece meets it. A tail
  // at 100 gives a window from 100 up to, but not including, 228.
  digest.zeroFrom = sealedTailAt < 0 ? UINT64_MAX : uint64_t(sealedTailAt);
  digest.zeroTo = sealedTailAt < 0 ? UINT64_MAX : digest.zeroFrom + kSealTailBytes;
}

void AddToStillDigest(StillDigest &digest, const uint8_t *bytes, size_t n) {
  // The window is 128 bytes long, so a single overlap never needs more zeros than these.
  static const uint8_t kZeros[kSealTailBytes] = {};
  const uint64_t end = digest.position + n;
  // A piece that ends where the window starts, or starts where it ends, does not touch it and is
  // hashed as it is.
  if (end <= digest.zeroFrom || digest.position >= digest.zeroTo) {
    crypto_generichash_update(&digest.state, bytes, n);
  } else {
    // The piece meets the window: bytes before it, zeros for its part, bytes
    // after it.
    const uint64_t from = std::max(digest.zeroFrom, digest.position);
    const uint64_t to = std::min(digest.zeroTo, end);
    // With a window from 100 to 228, a piece of 50 bytes at position 80 ends at 130: 20 bytes are
    // hashed as given, 30 as zeros, and none are left after the window. The next piece goes on at
    // 130, still inside it.
    const size_t before = size_t(from - digest.position);
    crypto_generichash_update(&digest.state, bytes, before);
    crypto_generichash_update(&digest.state, kZeros, size_t(to - from));
    crypto_generichash_update(&digest.state, bytes + (to - digest.position),
                              size_t(end - to));
  }
  digest.position = end;
}

void FinishStillDigest(StillDigest &digest, uint8_t *out) {
  crypto_generichash_final(&digest.state, out, kSealDigestBytes);
}

bool StartSealRecord(const SealKeys &keys, int64_t signedAt,
                     uint64_t stillSize, SealRecord &record) {
  if (keys.signingKey == nullptr) return false;
  // Clears the digest and signature too, so a record encoded before signing has a zero tail.
  record = SealRecord{};
  record.signedAt = signedAt;
  record.stillSize = stillSize;
  // The key's pages are closed between uses, and reading them then would end the process. Each use
  // opens them for one call and shuts them again.
  sodium_mprotect_readonly(keys.signingKey);
  crypto_sign_ed25519_sk_to_pk(record.publicKey, keys.signingKey);
  sodium_mprotect_noaccess(keys.signingKey);
  return true;
}

void SignSealRecord(const SealKeys &keys, const uint8_t *digest,
                    SealRecord &record) {
  // Must come before SignedMessage, which reads the digest from the record.
  std::memcpy(record.digest, digest, kSealDigestBytes);
  uint8_t message[kSignedBytes];
  SignedMessage(record, message);
  sodium_mprotect_readonly(keys.signingKey);
  crypto_sign_detached(record.signature, nullptr, message, sizeof message,
                       keys.signingKey);
  sodium_mprotect_noaccess(keys.signingKey);
}

bool SealStateInvalid(SealState state) {
  return state == SealState::Malformed || state == SealState::DigestMismatch ||
         state == SealState::BadSignature;
}

const char *DescribeSealState(SealState state) {
  switch (state) {
    case SealState::Absent: return "absent";
    case SealState::Valid: return "valid";
    case SealState::Untrusted: return "untrusted";
    case SealState::Malformed: return "malformed";
    case SealState::DigestMismatch: return "digest mismatch";
    case SealState::BadSignature: return "bad signature";
  }
  // Reached only by a value outside the enum.
  return "malformed";
}

SealCheck JudgeSeal(const SealKeys &keys, const uint8_t *recordBytes,
                    size_t recordLength, uint64_t stillSize,
                    const uint8_t *digest) {
  SealCheck check;
  if (recordBytes == nullptr) return check;
  SealRecord record;
  if (!DecodeSealRecord(recordBytes, recordLength, record) ||
      !SealLibraryReady()) {
    // A library that cannot start ends here too, so a seal that could not be verified is never
    // reported as valid.
    check.state = SealState::Malformed;
    return check;
  }
  // Filled before the signature is checked: with BadSignature, the key and time are only what the
  // record claims.
  std::memcpy(check.publicKey, record.publicKey, kSealPublicKeyBytes);
  check.signedAt = record.signedAt;
  // The signature covers the recorded digest: when it holds, the record is
  // the signer's, and only then does a different digest say that the still
  // changed after it was sealed.
  uint8_t message[kSignedBytes];
  // Rebuilt from the decoded fields, so a change to the recorded key, time, size or digest makes
  // the signature fail.
  SignedMessage(record, message);
  if (crypto_sign_verify_detached(record.signature, message, sizeof message,
                                  record.publicKey) != 0) {
    check.state = SealState::BadSignature;
  } else if (record.stillSize != stillSize ||
             sodium_memcmp(record.digest, digest, kSealDigestBytes) != 0) {
    check.state = SealState::DigestMismatch;
  } else {
    // The record brings its own public key, so a good signature alone does not say whose it is.
    // With an empty trust list a genuine seal ends as Untrusted.
    check.state = IsTrustedKey(keys, record.publicKey) ? SealState::Valid
                                                       : SealState::Untrusted;
  }
  return check;
}

void SealFingerprint(const uint8_t *publicKey, char *out) {
  // Two hex digits for each byte: 16 hash bytes give 32 characters, and out needs room for 33 with
  // the zero.
  uint8_t hash[kSealFingerprintChars / 2];
  crypto_generichash(hash, sizeof hash, publicKey, kSealPublicKeyBytes,
                     nullptr, 0);
  sodium_bin2hex(out, kSealFingerprintChars + 1, hash, sizeof hash);
}

}  // namespace quarn
