// What an extraction found, with the reason behind its verdict. The exported
// functions pass on only `bits` and `tamper`; tools also show the reason.
#pragma once

#include <cstdint>

namespace quarn {

enum class ExtractStatus {
  Intact,
  Unreadable,        // cannot be opened or read in full, or too large
  OutOfMemory,       // a working buffer could not grow
  NoSignature,       // BMP: the identifying pattern is missing
  NoFrameHeader,     // JPEG: no SOI and frame header before the scan
  BrokenTrailer,     // JPEG: the trailer chain or rotation is not ours
  CodecFailure,      // JPEG: the codec could not decode the stream
  CodecRepaired,     // JPEG: the codec had to repair the stream
  TooManyScans,      // JPEG: more scans than a still of ours could have
  TooMuchWork,       // JPEG: more blocks to decode than the stream's size allows
  ChecksumMismatch,  // BMP: the pixel checksum differs
  MixedVotes,        // carriers of one bit position disagree
};

struct Extraction {
  const uint8_t *bits;  // ResultBits, or null
  int tamper;           // the TamperFlag the exported function reports
  ExtractStatus status;
};

// A short phrase for the status, e.g. "checksum mismatch".
const char *DescribeExtractStatus(ExtractStatus status);

}  // namespace quarn
