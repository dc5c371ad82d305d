#include "jpeg/frame_header.h"

namespace quarn {

namespace {

// SOF0..SOF15 without DHT (0xC4), JPG (0xC8) and DAC (0xCC).
bool IsStartOfFrame(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 &&
         code != 0xCC;
}

}  // namespace

bool FindStartOfFrame(const uint8_t *data, int64_t length) {
  if (length <= 3 || data[0] != 0xFF || data[1] != 0xD8) return false;
  uint8_t c = data[2];
  int64_t p = 3;
  for (;;) {
    // Bytes other than 0xFF between segments are passed over.
    while (c != 0xFF) {
      c = data[p++];
      if (p >= length) return false;
    }
    // So are fill bytes; c becomes the marker code, p the byte after it.
    do {
      c = data[p++];
      if (p >= length) return false;
    } while (c == 0xFF);
    if (IsStartOfFrame(c)) return p + 3 < length;
    if (c == 0xD9 || c == 0xDA) return false;
    // Any other code is taken to begin a segment whose length counts itself.
    if (p + 1 >= length) return false;
    const int n = data[p] << 8 | data[p + 1];
    if (n < 2 || p + n >= length) return false;
    c = data[p + n];
    p += n + 1;
    if (p >= length) return false;
  }
}

}  // namespace quarn
