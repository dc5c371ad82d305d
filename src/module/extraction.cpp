/*
 * Looks up the phrase for an extraction status; the phrases are string literals, so a caller may
 * keep the pointer and must not free it.
 */
#include "module/extraction.h"

namespace quarn {

const char *DescribeExtractStatus(ExtractStatus status) {
  switch (status) {
    case ExtractStatus::Intact: return "intact";
    case ExtractStatus::Unreadable: return "unreadable";
    case ExtractStatus::OutOfMemory: return "out of memory";
    case ExtractStatus::NoSignature: return "no signature";
    case ExtractStatus::NoFrameHeader: return "not a JPEG stream with a frame header";
    case ExtractStatus::BrokenTrailer: return "broken trailer";
    case ExtractStatus::CodecFailure: return "codec failure";
    case ExtractStatus::CodecRepaired: return "repaired by the codec";
    case ExtractStatus::TooManyScans: return "too many scans";
    case ExtractStatus::TooMuchWork: return "too much work for its size";
    case ExtractStatus::ChecksumMismatch: return "checksum mismatch";
    case ExtractStatus::MixedVotes: return "mixed votes";
  }
  // A number cast to the enum that matches no enumerator falls through to here, so the result is
  // never null.
  return "unknown";
}

}  // namespace quarn
