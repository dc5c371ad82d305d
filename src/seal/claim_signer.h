// The signer of Content Credentials manifests: set from PEM, its key held in
// secret memory, and the COSE signature of a claim.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/seal_key_store.h"
#include "seal/signing_profile.h"

namespace quarn {

// COSE algorithms (RFC 9053) a signer's key may have.
constexpr int kCoseEdDsa = -8;   // Ed25519
constexpr int kCoseEs256 = -7;   // ECDSA P-256 with SHA-256
constexpr int kCoseEs384 = -35;  // ECDSA P-384 with SHA-384
// The longest signature of those: ES384's r and s.
constexpr size_t kMostClaimSignatureBytes = 96;

enum class SignerRefusal {
  None,
  NoCertificate,     // the chain holds no PEM certificate
  ChainTooLong,      // more than kMaxChainCertificates besides a root
  NoKey,             // the key is no PEM private key (or is encrypted)
  KeyAlgorithm,      // neither Ed25519 nor ECDSA P-256 or P-384
  KeyMismatch,       // the key is not the signer certificate's
  Profile,           // the signer certificate is outside the profile
  NoSecretMemory,
  OutOfMemory,
};

struct SignerResult {
  SignerRefusal refusal = SignerRefusal::None;
  ProfileFault profile = ProfileFault::None;  // for Profile
};

// Starts libcrypto for a library that may be unloaded before its host
// exits: with no exit handler of its own, which would otherwise run after
// the library's code is gone. Called once, when the library attaches,
// before any other libcrypto call. False when libcrypto cannot start.
bool StartCredentialsLibrary();

// What a refusal says, e.g. "the key is not the certificate's".
const char *DescribeSignerRefusal(SignerRefusal refusal);

// Replaces the signer with the chain (PEM certificates, signer first, then
// its intermediates; a self-signed root at the end is left out of the
// signatures) and its private key (PEM, unencrypted). Both null turn
// manifests off. A refused signer leaves none set, so that no older one
// goes on signing.
SignerResult SetClaimSigner(ClaimSigner &signer, const char *chainPem,
                            const char *keyPem);

// Signs toBeSigned with the signer's key into signature (room for
// kMostClaimSignatureBytes), in COSE's form: Ed25519's 64 bytes, or ECDSA's
// r and s at the curve's width. Returns its length, 0 on failure.
size_t SignClaim(const ClaimSigner &signer, const uint8_t *toBeSigned,
                 size_t n, uint8_t *signature);

// The length of the signer's signatures.
size_t ClaimSignatureBytes(const ClaimSigner &signer);

}  // namespace quarn
