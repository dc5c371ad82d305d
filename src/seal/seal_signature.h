// Digests, signatures and their verdict: what a seal proves about a still.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>

#include "seal/seal_keys.h"
#include "seal/seal_record.h"

namespace quarn {

// BLAKE2b-512 of a still's bytes, fed in pieces, with the sealed tail of a
// record inside the still counted as zero.
struct StillDigest {
  crypto_generichash_state state;
  uint64_t position;  // bytes fed so far
  uint64_t zeroFrom;  // the window of bytes counted as zero
  uint64_t zeroTo;
};

// sealedTailAt: the still offset of the record's sealed tail, or -1 when the
// record is not inside the still.
void StartStillDigest(StillDigest &digest, int64_t sealedTailAt);
void AddToStillDigest(StillDigest &digest, const uint8_t *bytes, size_t n);
void FinishStillDigest(StillDigest &digest, uint8_t *out);

// Fills the record's public key (the module's), signing time and size, and
// clears its sealed tail. False when no key is set.
bool StartSealRecord(const SealKeys &keys, int64_t signedAt,
                     uint64_t stillSize, SealRecord &record);

// Sets the digest of the still, taken with the started record in place
// where the record lies inside it, and signs the record.
void SignSealRecord(const SealKeys &keys, const uint8_t *digest,
                    SealRecord &record);

enum class SealState {
  Absent,          // the still carries no seal
  Valid,           // signed by a trusted key, and the still is as signed
  Untrusted,       // as signed, but by a key the caller does not trust
  Malformed,       // a seal is there but is not a record of ours
  DigestMismatch,  // the record is genuine, the still is not what it sealed
  BadSignature,    // the record's signature does not hold
};

// Absent, Valid and Untrusted are not invalid.
bool SealStateInvalid(SealState state);

// "absent", "valid", "untrusted", "malformed", "digest mismatch",
// "bad signature".
const char *DescribeSealState(SealState state);

struct SealCheck {
  SealState state = SealState::Absent;
  // The signer's public key and the signing time, when a record was read.
  uint8_t publicKey[kSealPublicKeyBytes] = {};
  int64_t signedAt = 0;
};

// Judges a seal record (recordBytes, null when there is none) against a
// still of stillSize bytes whose digest is given.
SealCheck JudgeSeal(const SealKeys &keys, const uint8_t *recordBytes,
                    size_t recordLength, uint64_t stillSize,
                    const uint8_t *digest);

// 32 lower-case hex digits (and a terminating zero): the first 16 bytes of
// the BLAKE2b digest of a public key.
constexpr int kSealFingerprintChars = 32;
void SealFingerprint(const uint8_t *publicKey, char *out);

}  // namespace quarn
