// Whether a JPEG stream is laid out exactly as the encoder writes it: SOI,
// the JFIF APP0, the APP11 segments of a Content Credentials manifest or
// the APP15 seal of a sealed still, DQT 0 and 1, SOF0, the
// four standard DHT, SOS, the entropy-coded data without restart markers,
// and EOI as its last bytes.
#pragma once

#include <cstdint>

namespace quarn {

enum class LayoutFinding {
  Ours,
  SegmentAdded,  // an APPn or COM segment, or bytes after EOI
  Rewritten,     // a segment of ours differs, is missing or moved
  OutOfMemory,   // the codec could not give its standard tables
};

struct StreamLayout {
  LayoutFinding finding;
  char detail[40];  // what was added ("APP1") or differs ("Huffman tables differ")
  int quality;      // 1..100 whose standard tables the stream's equal, or 0
};

// Checks length bytes of stream, from SOI to the end of the stream (the
// trailer not included). Reads no byte at or beyond length.
StreamLayout CheckStreamLayout(const uint8_t *stream, int32_t length);

}  // namespace quarn
