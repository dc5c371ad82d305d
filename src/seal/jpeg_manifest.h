// Content Credentials inside a JPEG still: the manifest store in APP11
// segments (JPEG XT boxes) right after the JFIF header. Each segment holds
// the common identifier "JP", the box instance, its sequence number from 1,
// then the store box's header again and the next run of its content.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/module_memory.h"
#include "module/seal_key_store.h"

namespace quarn {

constexpr int kJpegManifestMarker = 0xEB;  // APP11

// Whether an APP11 segment's data is a run of a JUMBF box.
bool IsManifestSegmentData(const uint8_t *data, size_t length);

// Signs the still of length bytes in stream (trailer included): builds a
// manifest whose data hash covers every byte of the still but the manifest
// itself, and inserts its segments after the JFIF header, growing stream;
// length becomes the sealed still's. The signer's first save keeps the
// size of its stores (storeBytes). False, with stream's still as it was,
// when the still has no JFIF header first, signing fails or memory runs
// out.
bool SealJpegWithManifest(ClaimSigner &signer, ByteBuffer &stream, int32_t &length,
                          int64_t signedAt);

}  // namespace quarn
