// A Content Credentials (C2PA 2.x) manifest store with one manifest: the
// assertions c2pa.actions.v2 (one c2pa.created action: a digital capture,
// when, and by this library) and c2pa.hash.data (the hard binding), the
// claim c2pa.claim.v2 over them, and its COSE_Sign1 signature with the
// signer's chain in x5chain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/seal_key_store.h"
#include "seal/byte_sink.h"

namespace quarn {

constexpr int kSha256Bytes = 32;

// What binds the manifest to its still: SHA-256 of the still's bytes but
// the excluded run, which is where the manifest store lies. A store kept
// beside its still (a sidecar) excludes nothing: the hash is of every byte,
// and the assertion names no exclusions at all.
struct DataBinding {
  uint8_t hash[kSha256Bytes];
  uint64_t exclusionStart;
  uint64_t exclusionLength;
  bool excludes = true;
};

// "urn:c2pa:" and a random UUID, with its zero.
constexpr int kManifestLabelChars = 9 + 36 + 1;
bool NewManifestLabel(char *label);

// The bytes the store gives an unsigned number such as the exclusion's
// start or length: its shortest CBOR encoding (1, 2, 3, 5 or 9 bytes).
size_t CborUnsignedBytes(uint64_t value);

// Writes the manifest store, one JUMBF superbox, to store, the claim made
// at signedAt (UTC seconds) and, with sign, signed with signer's key;
// without, the signature is zeros of its length, so that the store has its
// signed size. False when signing fails or memory runs out.
bool ComposeManifestStore(const ClaimSigner &signer, const char *label,
                          const DataBinding &binding, int64_t signedAt, bool sign,
                          ByteSink &store);

}  // namespace quarn
