// A claim's COSE_Sign1 signature checked as C2PA verifiers check it: the
// tagged structure, the algorithm in the protected header, the signer's
// chain in x5chain (protected or unprotected header), the signature over
// the Sig_structure with the claim as its detached payload, the signer
// certificate's profile, and its chain to the trust anchors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/seal_key_store.h"

namespace quarn {

// COSE algorithms (RFC 9053, RFC 8230) a claim may be signed with, besides
// those a signer signs with (claim_signer.h).
constexpr int kCoseEs512 = -36;
constexpr int kCosePs256 = -37;
constexpr int kCosePs384 = -38;
constexpr int kCosePs512 = -39;

struct SignatureFindings {
  // The standard's codes, null where a step found nothing to say:
  // claimSignature.validated or .mismatch, or algorithm.unsupported;
  const char *signature = nullptr;
  // signingCredential.invalid or .expired, the certificate's profile (the
  // signature is then not weighed: no signature code);
  const char *credential = nullptr;
  // signingCredential.trusted or .untrusted once the certificate is read;
  // untrusted for a credential outside the profile.
  const char *trust = nullptr;
  int algorithm = 0;
  char signer[64] = {};  // the signer's common name, else organisation
};

// Parses the anchors' DER certificates into the store the checks verify
// chains against (anchors.parsed). False when one does not parse or no
// memory is left; nothing is then parsed.
bool ParseTrustAnchors(TrustAnchors &anchors);

// Checks cose (the signature box's CBOR) over claim (the claim box's CBOR).
// Bounded by the input: no step allocates beyond what libcbor and
// libcrypto make of its bytes.
SignatureFindings CheckClaimSignature(const uint8_t *cose, size_t coseBytes,
                                      const uint8_t *claim, size_t claimBytes,
                                      const TrustAnchors &anchors);

}  // namespace quarn
