#include "seal/jpeg_seal.h"

#include <cstring>

namespace quarn {

namespace {

constexpr int kApp0Marker = 0xE0;
// Segments before a scan or a frame header are the only place for a seal.
constexpr int kSosMarker = 0xDA;
constexpr int kEoiMarker = 0xD9;
// A seal segment is told by the identifier without its zero, so that a
// segment cut inside the record still counts as a (malformed) seal.
constexpr size_t kRecognizedIdentifierBytes = kSealIdentifierBytes - 1;

bool IsStartOfFrame(int code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 &&
         code != 0xCC;
}

struct SealPlace {
  int found = 0;           // seal segments seen
  bool whereItBelongs = false;
  size_t recordAt = 0;     // of the first one
  size_t recordLength = 0;
};

// Walks the marker segments from SOI up to the first scan or frame header,
// counting the seal segments among them. A walk that runs out of bytes or
// meets anything but a segment just ends.
SealPlace LocateSeal(const uint8_t *still, size_t length) {
  SealPlace place;
  if (length < 4 || still[0] != 0xFF || still[1] != 0xD8) return place;
  size_t p = 2;
  int firstCode = -1;  // the segment right after SOI
  for (int index = 0; p + 4 <= length && still[p] == 0xFF; ++index) {
    const int code = still[p + 1];
    if (code == kSosMarker || code == kEoiMarker || IsStartOfFrame(code)) break;
    const size_t segmentLength = size_t{still[p + 2]} << 8 | still[p + 3];
    if (segmentLength < 2 || p + 2 + segmentLength > length) break;
    const uint8_t *data = still + p + 4;
    const size_t dataLength = segmentLength - 2;
    if (code == kJpegSealMarker && IsSealSegmentData(data, dataLength)) {
      if (place.found++ == 0) {
        place.whereItBelongs = index == 1 && firstCode == kApp0Marker;
        place.recordAt = p + 4;
        place.recordLength = dataLength;
      }
    }
    if (index == 0) firstCode = code;
    p += 2 + segmentLength;
  }
  return place;
}

bool SealedTailAt(const SealPlace &place, size_t &at) {
  if (place.found != 1 || !place.whereItBelongs ||
      place.recordLength != kSealRecordBytes) {
    return false;
  }
  at = place.recordAt + kSealTailOffset;
  return true;
}

void DigestStill(const uint8_t *still, size_t length, size_t sealedTailAt,
                 uint8_t *digest) {
  StillDigest hash;
  StartStillDigest(hash, static_cast<int64_t>(sealedTailAt));
  AddToStillDigest(hash, still, length);
  FinishStillDigest(hash, digest);
}

}  // namespace

bool IsSealSegmentData(const uint8_t *data, size_t length) {
  return length >= kRecognizedIdentifierBytes &&
         std::memcmp(data, kSealIdentifier, kRecognizedIdentifierBytes) == 0;
}

void SealPlaceholder(uint8_t *record) {
  SealRecord empty{};
  EncodeSealRecord(empty, record);
}

bool SealJpegStill(const SealKeys &keys, uint8_t *still, size_t length,
                   int64_t signedAt) {
  size_t tailAt = 0;
  if (keys.signingKey == nullptr || !SealedTailAt(LocateSeal(still, length), tailAt)) {
    return false;
  }
  SealRecord record;
  if (!StartSealRecord(keys, signedAt, length, record)) return false;
  uint8_t *recordAt = still + tailAt - kSealTailOffset;
  EncodeSealRecord(record, recordAt);
  uint8_t digest[kSealDigestBytes];
  DigestStill(still, length, tailAt, digest);
  SignSealRecord(keys, digest, record);
  EncodeSealRecord(record, recordAt);
  return true;
}

SealCheck CheckJpegSeal(const SealKeys &keys, const uint8_t *still,
                        size_t length) {
  const SealPlace place = LocateSeal(still, length);
  if (place.found == 0) return SealCheck{};
  size_t tailAt = 0;
  if (!SealedTailAt(place, tailAt)) {
    SealCheck malformed;
    malformed.state = SealState::Malformed;
    return malformed;
  }
  uint8_t digest[kSealDigestBytes];
  DigestStill(still, length, tailAt, digest);
  return JudgeSeal(keys, still + place.recordAt, place.recordLength, length,
                   digest);
}

}  // namespace quarn
