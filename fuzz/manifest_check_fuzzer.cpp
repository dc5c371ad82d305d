// Arbitrary bytes as a JPEG still with Content Credentials: the manifest
// check reads the APP11 segments, the JUMBF boxes, the claim's and the
// signature's CBOR and the certificates without reading outside them, and
// its findings keep to their rules; the store it joins, checked as a
// sidecar's, does too. The anchors are the seeds' signing root
// (QUARN_FUZZ_ANCHORS, a PEM file), so that trusted chains are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "seal/jpeg_manifest_store.h"
#include "seal/manifest_check.h"

namespace {

const quarn::SealKeys &FuzzKeys() {
  static quarn::SealKeys keys = [] {
    quarn::SealKeys made;
    if (const char *path = std::getenv("QUARN_FUZZ_ANCHORS")) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream pem;
      pem << in.rdbuf();
      if (!quarn::SetTrustAnchors(made.anchors, pem.str().c_str())) std::abort();
    }
    return made;
  }();
  return keys;
}

bool HasCode(const quarn::ManifestCheck &check, const char *code) {
  for (int i = 0; i < check.codeCount; ++i) {
    if (std::strcmp(check.codes[i], code) == 0) return true;
  }
  return false;
}

// The codes a check gives, each once; a trusted or untrusted still has
// no failure among them and its signature validated, an absent one none.
void HoldToRules(const quarn::ManifestCheck &check) {
  if (check.codeCount < 0 || check.codeCount > quarn::kMaxManifestCodes ||
      std::memchr(check.signer, '\0', sizeof check.signer) == nullptr) {
    __builtin_trap();
  }
  for (int i = 0; i < check.codeCount; ++i) {
    if (check.codes[i] == nullptr) __builtin_trap();
    for (int j = 0; j < i; ++j) {
      if (std::strcmp(check.codes[i], check.codes[j]) == 0) __builtin_trap();
    }
  }
  switch (check.state) {
    case quarn::ManifestState::Absent:
      if (check.codeCount != 0) __builtin_trap();
      break;
    case quarn::ManifestState::Trusted:
    case quarn::ManifestState::Untrusted:
      if (!HasCode(check, "claimSignature.validated") ||
          !HasCode(check, "assertion.dataHash.match") ||
          HasCode(check, "signingCredential.trusted") ==
              (check.state == quarn::ManifestState::Untrusted)) {
        __builtin_trap();
      }
      break;
    case quarn::ManifestState::Invalid:
      if (check.codeCount == 0) __builtin_trap();
      break;
    default:
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const quarn::SealKeys &keys = FuzzKeys();
  HoldToRules(quarn::CheckJpegManifest(keys, data, size));
  quarn::JpegManifestStore found;
  if (quarn::FindJpegManifestStore(data, size, found) == quarn::StoreSearch::Found) {
    const uint8_t wholeStill[32] = {};
    const quarn::ManifestCheck sidecar =
        quarn::CheckSidecarManifest(keys, found.store, found.bytes, wholeStill, size);
    HoldToRules(sidecar);
    if (sidecar.state == quarn::ManifestState::Trusted) __builtin_trap();  // no still hashes to 0
  }
  return 0;
}
