// The seal of a BMP still. No byte of a BMP is passed over by both BMP
// readers and the watermark reader, so the record lives in a file of its
// own beside the still: NAME.seal for the still NAME.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "seal/seal_signature.h"

namespace quarn {

std::string BmpSealPath(const char *stillPath);

// The record of a still made of its 54 header bytes followed by n pixel
// bytes, signed with the module's key, which must be set.
void ComposeBmpSeal(const SealKeys &keys, const uint8_t *header,
                    const uint8_t *pixels, size_t n, int64_t signedAt,
                    uint8_t *record);

// Judges a record read from the still's seal file (null when there is
// none) against the still's header and pixel bytes.
SealCheck CheckBmpSeal(const SealKeys &keys, const uint8_t *header,
                       const uint8_t *pixels, size_t n, const uint8_t *record,
                       size_t recordLength);

// The digest of a still taken a piece at a time, for a still read from disk
// in pieces: started with its 54 header bytes, then its pixel bytes added in
// order (AddToStillDigest) and finished (FinishStillDigest), then judged
// with its record (JudgeSeal) as CheckBmpSeal judges it.
void StartBmpDigest(StillDigest &digest, const uint8_t *header);

// Reads the seal file of the still at stillPath into record (room for
// kSealRecordBytes). Returns false when there is no seal file; a file of
// another length, or one that cannot be read, gives a length of 0, which
// CheckBmpSeal calls malformed.
bool ReadBmpSeal(const char *stillPath, uint8_t *record, size_t &recordLength);

}  // namespace quarn
