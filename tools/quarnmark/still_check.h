// The verdict on one still, as `verify` and `demo` report it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "module/watermark_module.h"

namespace quarnmark {

enum class StillFormat { Unknown, Jpeg, Bmp };
enum class Verdict { Intact, Altered, NotWatermarked, Error };

struct StillReport {
  std::string file;
  StillFormat format = StillFormat::Unknown;
  Verdict verdict = Verdict::Error;
  std::string reason;  // empty when intact
  std::array<uint8_t, quarn::kLogoBitCount> logo{};  // only when intact
};

// Tells the format from the content (FF D8 JPEG, "BM" BMP), never the name,
// and checks the still with the engine.
StillReport CheckStill(quarn::WatermarkModule &module, const std::string &path);

}  // namespace quarnmark
