// The check of a still's Content Credentials, as any C2PA verifier makes
// it: the manifest store's JUMBF structure, the claim, the hashed URI of
// every assertion it names, the data hash with its exclusions, the COSE
// signature, the signer certificate's profile, and its chain to the trust
// anchors. The outcome is told in the standard's own status codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "module/seal_key_store.h"

namespace quarn {

// Upper bound of the anchors, so that their count is checked before
// anything is kept.
constexpr int kMaxTrustAnchors = 64;

// The longest sidecar store a check reads; a longer one is invalid.
constexpr size_t kMostSidecarStoreBytes = size_t{4} << 20;

// Replaces the anchors by the PEM certificates in pem (zero-terminated);
// null trusts none. False for text that holds no certificate or one that
// cannot be read, more than kMaxTrustAnchors, or no memory: none is then
// trusted, so that a refused list never leaves an older one trusted.
bool SetTrustAnchors(TrustAnchors &anchors, const char *pem);

enum class ManifestState {
  Absent,     // no manifest store
  Trusted,    // valid, and its signer's chain reaches a trust anchor
  Untrusted,  // valid, but no anchor is set or the chain reaches none
  Invalid,    // a failure code: the structure, a hash, the signature or
              // the signer's certificate
};

constexpr int kMaxManifestCodes = 12;

struct ManifestCheck {
  ManifestState state = ManifestState::Absent;
  // The validation status codes in the order they were found, as the
  // standard spells them ("claimSignature.validated",
  // "assertion.dataHash.mismatch", "signingCredential.untrusted"): static
  // strings.
  const char *codes[kMaxManifestCodes] = {};
  int codeCount = 0;
  // The signer certificate's subject: its common name, else its
  // organisation; "" when no certificate could be read.
  char signer[64] = {};
  // When the c2pa.created action says the still was made, UTC seconds; 0
  // when it says nothing that can be read.
  int64_t signedAt = 0;
  int algorithm = 0;  // the signature's COSE algorithm; 0 when unread
};

// The Content Credentials of a JPEG still held whole: its APP11 JUMBF
// segments joined into the store, the data hash taken over the still but
// the hash's exclusions. Absent when the still carries no store.
ManifestCheck CheckJpegManifest(const SealKeys &keys, const uint8_t *still,
                                size_t length);

// A store read from a still's sidecar (ManifestSidecarPath). Its data hash
// covers every byte of the still, which the caller has hashed with SHA-256
// as it read it (assetSha256, 32 bytes; assetLength bytes in all); a data
// hash with exclusions cannot match such a still.
ManifestCheck CheckSidecarManifest(const SealKeys &keys, const uint8_t *store,
                                   size_t n, const uint8_t *assetSha256,
                                   uint64_t assetLength);

// Where a still's sidecar store lies, as the standard names sidecars: the
// still's name with its extension replaced by ".c2pa" ("frame.bmp" gives
// "frame.c2pa"; a name without one gets it appended).
std::string ManifestSidecarPath(const char *stillPath);

}  // namespace quarn
