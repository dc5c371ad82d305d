/*
 * Frees what a SealKeys holds and puts the released pointers back to null, so a later release does
 * not see them again. ReleaseTrustAnchors also forgets the cached signer, whose verdict rests on
 * those anchors.
 */
#include "module/seal_key_store.h"

#include "module/module_memory.h"

namespace quarn {

void ReleaseSigningKey(SealKeys &keys) {
  ReleaseSecretBytes(keys.signingKey);
  keys.signingKey = nullptr;
}

void ReleaseTrustList(SealKeys &keys) {
  ReleaseBytes(keys.trusted);
  keys.trusted = nullptr;
  keys.trustedCount = 0;
}

void ReleaseClaimSigner(ClaimSigner &signer) {
  ReleaseSecretBytes(signer.key);
  ReleaseBytes(signer.chain);
  signer = ClaimSigner{};
}

void ReleaseVerifiedSigner(VerifiedSigner &signer) {
  if (signer.releaseKey != nullptr) signer.releaseKey(signer.key);
  ReleaseBytes(signer.chain);
  // Comes last, since it clears both the key and the function that frees it.
  signer = VerifiedSigner{};
}

void ReleaseTrustAnchors(TrustAnchors &anchors) {
  ReleaseVerifiedSigner(anchors.lastSigner);
  if (anchors.releaseParsed != nullptr) anchors.releaseParsed(anchors.parsed);
  ReleaseBytes(anchors.certificates);
  anchors = TrustAnchors{};
}

void ReleaseSealKeys(SealKeys &keys) {
  ReleaseSigningKey(keys);
  ReleaseTrustList(keys);
  ReleaseClaimSigner(keys.signer);
  ReleaseTrustAnchors(keys.anchors);
}

}  // namespace quarn
