// The walk that tells whether a file begins like a JPEG stream with a frame
// header before its first scan.
#pragma once

#include <cstdint>

namespace quarn {

// True when data starts with SOI and, passing over stray bytes, fill bytes
// and whole marker segments, reaches a start-of-frame marker with at least
// four bytes after its code, before any SOS or EOI. Reads no byte at or
// beyond length.
bool FindStartOfFrame(const uint8_t *data, int64_t length);

}  // namespace quarn
