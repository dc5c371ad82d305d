// SHA-256 of a still taken a piece at a time, in the order a check reads
// it, for a data hash that covers every byte of the still (a sidecar
// manifest's): the still is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/types.h>

#include "seal/c2pa_manifest.h"

namespace quarn {

class AssetHash {
 public:
  AssetHash();
  ~AssetHash();
  AssetHash(const AssetHash &) = delete;
  AssetHash &operator=(const AssetHash &) = delete;

  void Add(const uint8_t *bytes, size_t n);
  // The digest of every byte added; false when the digest could not be
  // started (no memory) or a step failed.
  bool Finish(uint8_t (&sum)[kSha256Bytes]);
  uint64_t length() const { return length_; }

 private:
  EVP_MD_CTX *context_;
  uint64_t length_ = 0;
  bool failed_ = false;
};

}  // namespace quarn
