/*
 * Sets and looks up the keys held in a SealKeys that the caller owns. Both setters release the old
 * value first and store the new one only once it is complete, so a refusal at any step leaves that
 * half empty. The lookup then scans the stored list, and an empty one matches nothing.
 */
#include "seal/seal_keys.h"

#include <sodium.h>

#include <cstring>

#include "module/module_memory.h"

namespace quarn {

static_assert(crypto_sign_SEEDBYTES == kSealSeedBytes);
static_assert(crypto_sign_PUBLICKEYBYTES == kSealPublicKeyBytes);

// sodium_init returns 1 when already initialised, so repeat calls pass too.
bool SealLibraryReady() { return sodium_init() >= 0; }

bool SetSealKey(SealKeys &keys, const uint8_t *seed, int length) {
  ReleaseSigningKey(keys);
  if (seed == nullptr) return true;
  if (length != kSealSeedBytes || !SealLibraryReady()) return false;
  auto *key = static_cast<uint8_t *>(AllocateSecretBytes(crypto_sign_SECRETKEYBYTES));
  if (key == nullptr) return false;
  uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_seed_keypair(publicKey, key, seed);
  // The key must be written before this call: afterwards even a read faults until the pages are
  // reopened.
  sodium_mprotect_noaccess(key);
  keys.signingKey = key;
  return true;
}

bool SetTrustedKeys(SealKeys &keys, const uint8_t *publicKeys, int count) {
  ReleaseTrustList(keys);
  if (publicKeys == nullptr || count == 0) return true;
  if (count < 0 || count > kMaxTrustedKeys) return false;
  const size_t bytes = size_t(count) * kSealPublicKeyBytes;
  auto *list = static_cast<uint8_t(*)[kSealPublicKeyBytes]>(AllocateBytes(bytes));
  if (list == nullptr) return false;
  std::memcpy(list, publicKeys, bytes);
  keys.trusted = list;
  keys.trustedCount = count;
  return true;
}

bool IsTrustedKey(const SealKeys &keys, const uint8_t *publicKey) {
  for (int32_t i = 0; i < keys.trustedCount; ++i) {
    if (std::memcmp(keys.trusted[i], publicKey, kSealPublicKeyBytes) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace quarn
