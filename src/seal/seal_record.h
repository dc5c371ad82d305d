// The seal of a still: a small versioned record that binds the still's exact
// bytes to the key that signed them. A JPEG still carries it in an APP15
// segment right after its JFIF header; a BMP still has it in a file of its
// own beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/seal_key_store.h"

namespace quarn {

constexpr int kSealSeedBytes = 32;
constexpr int kSealDigestBytes = 64;     // BLAKE2b-512
constexpr int kSealSignatureBytes = 64;  // Ed25519
constexpr uint8_t kSealVersion = 1;

// Record layout, all integers little-endian:
//   0  "QuarnSeal\0"        identifier, 10 bytes
//  10  version              1 byte, kSealVersion
//  11  signer's public key  32 bytes
//  43  signing time         64-bit signed, UTC seconds
//  51  still's size         64-bit unsigned, bytes
//  59  digest               64 bytes, BLAKE2b-512 of the still
// 123  signature            64 bytes, Ed25519
// 187
// The digest and the signature are the record's sealed tail: where the
// record lies inside the still, those bytes count as zero in the digest.
constexpr int kSealIdentifierBytes = 10;
constexpr int kSealTailOffset = 59;
constexpr int kSealTailBytes = kSealDigestBytes + kSealSignatureBytes;
constexpr int kSealRecordBytes = kSealTailOffset + kSealTailBytes;  // 187
extern const uint8_t kSealIdentifier[kSealIdentifierBytes];

struct SealRecord {
  uint8_t publicKey[kSealPublicKeyBytes];
  int64_t signedAt;
  uint64_t stillSize;
  uint8_t digest[kSealDigestBytes];
  uint8_t signature[kSealSignatureBytes];
};

void EncodeSealRecord(const SealRecord &record, uint8_t *out);

// False unless bytes holds exactly one record of this version.
bool DecodeSealRecord(const uint8_t *bytes, size_t length, SealRecord &record);

}  // namespace quarn
