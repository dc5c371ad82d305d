// Content Credentials of a BMP still: a manifest store of its own, kept in
// the still's sidecar (ManifestSidecarPath), its data hash over every byte
// of the still. No BMP reader passes over bytes it does not know, so the
// store cannot live inside the still.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/seal_key_store.h"
#include "seal/byte_sink.h"

namespace quarn {

// Writes the sidecar store of the still made of its 54 header bytes
// followed by n pixel bytes to store, the claim made at signedAt (UTC
// seconds) and signed with signer's key, which must be set. False when
// hashing or signing fails or memory runs out.
bool ComposeBmpManifest(const ClaimSigner &signer, const uint8_t *header,
                        const uint8_t *pixels, size_t n, int64_t signedAt,
                        ByteSink &store);

}  // namespace quarn
