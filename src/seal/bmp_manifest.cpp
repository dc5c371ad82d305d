/*
 * Hashes the header and pixels as one message, then binds that digest into a signed manifest store
 * under a fresh random label; the 32-byte hash is all that passes between the two steps.
 */
#include "seal/bmp_manifest.h"

#include <openssl/evp.h>

#include <cstring>

#include "bmp/bmp_format.h"

namespace quarn {

bool HashBmpStill(const uint8_t *header, const uint8_t *pixels, size_t n,
                  uint8_t (&hash)[kSha256Bytes]) {
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  unsigned int length = 0;
  const bool hashed = context != nullptr &&
                      EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                      EVP_DigestUpdate(context, header, kBmpHeaderBytes) == 1 &&
                      EVP_DigestUpdate(context, pixels, n) == 1 &&
                      EVP_DigestFinal_ex(context, hash, &length) == 1 &&
                      length == kSha256Bytes;
  EVP_MD_CTX_free(context);
  return hashed;
}

bool ComposeBmpManifest(const ClaimSigner &signer, const uint8_t (&hash)[kSha256Bytes],
                        int64_t signedAt, ByteSink &store) {
  DataBinding binding{};
  std::memcpy(binding.hash, hash, kSha256Bytes);
  // The member starts out true, so it must be cleared for the assertion to leave out its
  // exclusions and the zeroed start and length.
  binding.excludes = false;
  char label[kManifestLabelChars];
  return NewManifestLabel(label) &&
         ComposeManifestStore(signer, label, binding, signedAt, true, store);
}

}  // namespace quarn
