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

// Certificates in a signer's chain: the signer and its intermediates.
constexpr int kMaxChainCertificates = 8;

// The signer of Content Credentials manifests: its private key and the
// certificate chain that goes into every signature.
struct ClaimSigner {
  // The private key in secret memory (AllocateSecretBytes), readable only
  // while a claim is signed: an Ed25519 key's 32 raw bytes, an ECDSA key as
  // DER. Null: no manifest is written.
  uint8_t *key = nullptr;
  int32_t keyBytes = 0;
  int32_t algorithm = 0;  // the COSE algorithm its key signs with
  // The DER certificates, signer first, end to end.
  uint8_t *chain = nullptr;
  int32_t certificateBytes[kMaxChainCertificates] = {};
  int32_t certificateCount = 0;
};

// The roots whose Content Credentials the checks trust: DER certificates
// end to end. None: a manifest can be valid but never trusted.
struct TrustAnchors {
  uint8_t *certificates = nullptr;
  int32_t bytes = 0;
  int32_t count = 0;
  // The same roots parsed once, when they are set, as the seal's
  // certificate library holds them (its X509_STORE), so that no check
  // parses them again; released through releaseParsed, so that this layer
  // needs none of that library's headers.
  void *parsed = nullptr;
  void (*releaseParsed)(void *) = nullptr;
};

struct SealKeys {
  // The Ed25519 secret key (seed, then public key) in secret memory
  // (AllocateSecretBytes), readable only while a seal is signed. Null:
  // stills are written unsealed.
  uint8_t *signingKey = nullptr;
  uint8_t (*trusted)[kSealPublicKeyBytes] = nullptr;
  int32_t trustedCount = 0;
  ClaimSigner signer;
  TrustAnchors anchors;
  // The checks apply the trust policy although no anchor is set, so that
  // trusted keys alone demand a seal too (the tool's verify --trust with
  // key files). Trust anchors always turn it on.
  bool trustPolicy = false;
};

// Wipes and frees the signing key and drops the trust list.
void ReleaseSigningKey(SealKeys &keys);
void ReleaseTrustList(SealKeys &keys);
void ReleaseClaimSigner(ClaimSigner &signer);
void ReleaseTrustAnchors(TrustAnchors &anchors);
void ReleaseSealKeys(SealKeys &keys);

}  // namespace quarn
