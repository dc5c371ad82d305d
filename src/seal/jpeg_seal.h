// The seal inside a JPEG still: an APP15 segment right after the JFIF
// header, its data the seal record. The codec passes over application
// segments and the frame-header walk steps over them like any segment, so a
// sealed still reads as the same picture with the same watermark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seal/seal_signature.h"

namespace quarn {

constexpr int kJpegSealMarker = 0xEF;  // APP15

// The record the encoder writes in the seal segment before the still is
// complete: identifier and version, every other byte zero.
void SealPlaceholder(uint8_t *record);

// Whether an APP15 segment's data is a seal record (what its length and
// signature say is the seal check's to judge).
bool IsSealSegmentData(const uint8_t *data, size_t length);

// Signs the still in place: fills the placeholder that the encoder wrote
// with the record of the whole still (trailer included). False when no key
// is set or the still has no placeholder where the seal belongs.
bool SealJpegStill(const SealKeys &keys, uint8_t *still, size_t length,
                   int64_t signedAt);

// The seal of a JPEG still in memory. A seal segment anywhere but right
// after the JFIF header, or more than one, is malformed.
SealCheck CheckJpegSeal(const SealKeys &keys, const uint8_t *still,
                        size_t length);

}  // namespace quarn
