// The module's seal keys as it holds them: the key that seals the stills it
// writes, and the public keys whose seals it trusts when it checks stills.
// The seal (seal/seal_keys.h) sets and uses them.
#pragma once

#include <cstddef>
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
  // while a claim is signed: an Ed25519 key as libsodium's 64-byte secret
  // key (seed, then public key), an ECDSA key as DER. Null: no manifest is
  // written.
  uint8_t *key = nullptr;
  int32_t keyBytes = 0;
  int32_t algorithm = 0;  // the COSE algorithm its key signs with
  // The DER certificates, signer first, end to end.
  uint8_t *chain = nullptr;
  int32_t certificateBytes[kMaxChainCertificates] = {};
  int32_t certificateCount = 0;
  // The bytes of a JPEG still's manifest store by this signer but the two
  // numbers of its exclusion (start and length), which alone change its
  // size from still to still: written by the signer's first JPEG save
  // (SealJpegWithManifest), so that the saves after it sign a store
  // without laying one out first; 0 until then.
  size_t storeBytes = 0;
};

// The signer whose chain a check verified last, kept because a batch of
// stills is almost always signed by one signer: reading its certificates
// and verifying its chain cost far more than the signature. Only a signer
// inside the certificate profile is kept. Its verdicts hold while every
// certificate they rest on is valid: from validFrom until before
// validUntil (UTC seconds), which each check compares with its clock.
struct VerifiedSigner {
  // The x5chain's DER certificates exactly as the manifest gave them,
  // signer first, end to end: the key of the entry.
  uint8_t *chain = nullptr;
  int32_t certificateBytes[kMaxChainCertificates] = {};
  int32_t certificateCount = 0;
  // The signer's public key as the certificate library holds it (its
  // EVP_PKEY), released through releaseKey.
  void *key = nullptr;
  void (*releaseKey)(void *) = nullptr;
  bool trusted = false;  // its chain reaches an anchor
  int64_t validFrom = 0;
  int64_t validUntil = 0;
  char signer[64] = {};  // the signer's name, as a check reports it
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
  // The last signer verified under these anchors: written by the checks,
  // which see the anchors as read-only, under the module lock; emptied
  // with the anchors, so that a change of anchors forgets it.
  mutable VerifiedSigner lastSigner;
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
void ReleaseVerifiedSigner(VerifiedSigner &signer);
void ReleaseTrustAnchors(TrustAnchors &anchors);
void ReleaseSealKeys(SealKeys &keys);

}  // namespace quarn
