#include "jpeg/jpeg_watermark.h"

namespace quarn {

// The JPEG pair fails cleanly until the codec drivers are in place.
bool EmbedJpeg(WatermarkModule &, const uint8_t *, int, int, bool, bool, int,
               const char *) {
  return false;
}

Extraction ExtractJpeg(WatermarkModule &, const char *) {
  return Extraction{nullptr, 1, ExtractStatus::Unreadable};
}

}  // namespace quarn
