// Content Credentials of a BMP still: a manifest store of its own, kept in
// the still's sidecar (ManifestSidecarPath), its data hash over every byte
// of the still. No BMP reader passes over bytes it does not know, so the
// store cannot live inside the still.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/seal_key_store.h"
#include "seal/byte_sink.h"
#include "seal/c2pa_manifest.h"

namespace quarn {

// SHA-256 of the still made of its 54 header bytes followed by n pixel
// bytes, with the processor's SHA instructions where libcrypto finds them.
// Touches nothing but its arguments, so that it may run on a thread of its
// own while the still is written. False when libcrypto fails.
bool HashBmpStill(const uint8_t *header, const uint8_t *pixels, size_t n,
                  uint8_t (&hash)[kSha256Bytes]);

// Writes the sidecar store of the still whose SHA-256 is hash to store,
// the claim made at signedAt (UTC seconds) and signed with signer's key,
// which must be set. False when signing fails or memory runs out.
bool ComposeBmpManifest(const ClaimSigner &signer, const uint8_t (&hash)[kSha256Bytes],
                        int64_t signedAt, ByteSink &store);

}  // namespace quarn
