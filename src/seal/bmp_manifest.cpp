#include "seal/bmp_manifest.h"

#include <openssl/evp.h>

#include "bmp/bmp_format.h"
#include "seal/c2pa_manifest.h"

namespace quarn {

namespace {

// SHA-256 of the header and the pixels as one run, as the file holds them.
// libcrypto picks the processor's SHA instructions where it has them.
bool HashStill(const uint8_t *header, const uint8_t *pixels, size_t n,
               uint8_t *hash) {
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

}  // namespace

bool ComposeBmpManifest(const ClaimSigner &signer, const uint8_t *header,
                        const uint8_t *pixels, size_t n, int64_t signedAt,
                        ByteSink &store) {
  DataBinding binding{};
  binding.excludes = false;
  char label[kManifestLabelChars];
  return HashStill(header, pixels, n, binding.hash) && NewManifestLabel(label) &&
         ComposeManifestStore(signer, label, binding, signedAt, true, store);
}

}  // namespace quarn
