// The verdict on one still, as `verify` and `demo` report it: the engine's
// detailed verdict and the file it is about.
#pragma once

#include <string>

#include "QuarnWatermark.h"
#include "module/watermark_module.h"

namespace quarnmark {

struct StillReport {
  std::string file;
  QuarnVerdict verdict{};
  // For a file that cannot be read: the system's own words for why.
  std::string systemReason;
};

// Checks the still with the engine, which tells the format from the content.
StillReport CheckStill(quarn::WatermarkModule &module, const std::string &path);

// True when the verdict decided at least one logo position.
bool HasLogo(const StillReport &report);

}  // namespace quarnmark
