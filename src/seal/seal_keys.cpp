/*
 * Keeps the signing key in guarded libsodium memory and the trusted public keys in one block laid
 * end to end. Both setters release the old value before they look at the new one, so a refused
 * call leaves that part empty.
 */
#include "seal/seal_keys.h"

#include <sodium.h>

#include <cstring>

#include "module/watermark_module.h"

namespace quarn {

static_assert(crypto_sign_SEEDBYTES == kSealSeedBytes);
static_assert(crypto_sign_PUBLICKEYBYTES == kSealPublicKeyBytes);

// sodium_init gives 0 the first time, 1 when it has already run and -1 on failure, so a repeated
// call still counts as ready.
bool SealLibraryReady() { return sodium_init() >= 0; }

namespace {

void ReleaseSigningKey(SealKeys &keys) {
  // sodium_free wipes the key before it gives the pages back.
  if (keys.signingKey != nullptr) sodium_free(keys.signingKey);
  keys.signingKey = nullptr;
}

void ReleaseTrustList(SealKeys &keys) {
  ReleaseBytes(keys.trusted);
  keys.trusted = nullptr;
  keys.trustedCount = 0;
}

}  // namespace

bool SetSealKey(SealKeys &keys, const uint8_t *seed, int length) {
  ReleaseSigningKey(keys);
  if (seed == nullptr) return true;
  if (length != kSealSeedBytes || !SealLibraryReady()) return false;
  auto *key = static_cast<uint8_t *>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
  if (key == nullptr) return false;
  // sodium_malloc locks the pages where the system allows it; a key that
  // could be swapped out is not kept.
  if (sodium_mlock(key, crypto_sign_SECRETKEYBYTES) != 0) {
    sodium_free(key);
    return false;
  }
  uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
  // The secret key holds the public half as well, so this copy can be dropped; StartSealRecord
  // takes it from the key again.
  crypto_sign_seed_keypair(publicKey, key, seed);
  sodium_mprotect_noaccess(key);
  keys.signingKey = key;
  return true;
}

bool SetTrustedKeys(SealKeys &keys, const uint8_t *publicKeys, int count) {
  ReleaseTrustList(keys);
  if (publicKeys == nullptr || count == 0) return true;
  // Tested before the multiplication, so at most 4096 * 32 = 131072 bytes are requested.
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
  // An empty list has a count of 0, so its null pointer is not read and no key matches.
  for (int32_t i = 0; i < keys.trustedCount; ++i) {
    if (std::memcmp(keys.trusted[i], publicKey, kSealPublicKeyBytes) == 0) {
      return true;
    }
  }
  return false;
}

void ReleaseSealKeys(SealKeys &keys) {
  ReleaseSigningKey(keys);
  ReleaseTrustList(keys);
}

}  // namespace quarn
