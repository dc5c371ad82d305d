// The module's seal keys as it holds them: the key that seals the stills it
// writes, and the public keys whose seals it trusts when it checks stills.
// The seal (seal/seal_keys.h) sets and uses them.
#pragma once

#include <cstdint>

namespace quarn {

constexpr int kSealPublicKeyBytes = 32;  // Ed25519

// Upper bound of a trust list, so that its size is checked before anything
// is allocated.
constexpr int kMaxTrustedKeys = 4096;

struct SealKeys {
  // The Ed25519 secret key (seed, then public key) in secret memory
  // (AllocateSecretBytes), readable only while a seal is signed. Null:
  // stills are written unsealed.
  uint8_t *signingKey = nullptr;
  uint8_t (*trusted)[kSealPublicKeyBytes] = nullptr;
  int32_t trustedCount = 0;
};

// Wipes and frees the signing key and drops the trust list.
void ReleaseSigningKey(SealKeys &keys);
void ReleaseTrustList(SealKeys &keys);
void ReleaseSealKeys(SealKeys &keys);

}  // namespace quarn
