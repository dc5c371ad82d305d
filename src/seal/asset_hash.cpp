/*
 * Hashes bytes added in pieces with SHA-256; a failed OpenSSL call sticks, and Finish reports it.
 */
#include "seal/asset_hash.h"

#include <openssl/evp.h>

namespace quarn {

AssetHash::AssetHash() : context_(EVP_MD_CTX_new()) {
  failed_ = context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1;
}

AssetHash::~AssetHash() { EVP_MD_CTX_free(context_); }

void AssetHash::Add(const uint8_t *bytes, size_t n) {
  length_ += n;
  if (!failed_ && n > 0) failed_ = EVP_DigestUpdate(context_, bytes, n) != 1;
}

bool AssetHash::Finish(uint8_t (&sum)[kSha256Bytes]) {
  unsigned int n = 0;
  // After an earlier failure the short circuit skips OpenSSL, so sum is left unwritten.
  failed_ = failed_ || EVP_DigestFinal_ex(context_, sum, &n) != 1 || n != kSha256Bytes;
  return !failed_;
}

}  // namespace quarn
