// Setting the module's seal keys (module/seal_key_store.h): the key that
// seals the stills it writes, and the public keys whose seals it trusts.
#pragma once

#include <cstdint>

#include "module/seal_key_store.h"
#include "seal/seal_record.h"

namespace quarn {

// Readies the signature library; false when it cannot start. Safe to call
// any number of times.
bool SealLibraryReady();

// Derives the signing key from a 32-byte seed, wiping the one before. A null
// seed turns sealing off and succeeds. A seed of another length, or a key
// that finds no locked memory, is refused: sealing is then off as well, so
// that a refused key never leaves an older one signing.
bool SetSealKey(SealKeys &keys, const uint8_t *seed, int length);

// Replaces the trust list by count public keys of 32 bytes laid end to end.
// Null or a count of 0 trusts no key. A negative count or one above
// kMaxTrustedKeys, or no memory, is refused and leaves no key trusted.
bool SetTrustedKeys(SealKeys &keys, const uint8_t *publicKeys, int count);

bool IsTrustedKey(const SealKeys &keys, const uint8_t *publicKey);

}  // namespace quarn
