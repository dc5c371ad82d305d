// The verdict on one still, as `verify` and `demo` report it: the engine's
// detailed verdict and the file it is about.
#pragma once

#include <string>
#include <vector>

#include "QuarnWatermark.h"
#include "module/watermark_module.h"
#include "tamper/tamper_map.h"

namespace quarnmark {

// Where a still was altered, when it was asked for and the still could be
// mapped; map.cells points into cells.
struct StillMap {
  std::vector<quarn::TamperCell> cells;
  quarn::TamperMap map;
  std::vector<quarn::TamperRect> rects;
};

struct StillReport {
  std::string file;
  QuarnVerdict verdict{};
  // For a file that cannot be read: the system's own words for why.
  std::string systemReason;
  // Keys or roots are trusted (verify --trust): the still passes only with
  // a valid seal or a trusted manifest, and its line always says what the
  // seal is.
  bool sealRequired = false;
  bool mapped = false;
  StillMap map;
  // The codec's notices raised while the still was checked, "caption: text".
  std::vector<std::string> notices;
  // A still read from standard input ("-"), kept to draw its map on.
  std::vector<uint8_t> bytes;
};

// Whether the still passes: the verdict's passed, the engine's trust policy
// applied (intact and, when a seal is required, sealed by a trusted key or
// a trusted manifest).
bool Accepted(const StillReport &report);

// Checks the still with the engine, which tells the format from the content,
// and with withMap also maps it from the same check. "-" reads the still
// from standard input.
StillReport CheckStill(quarn::WatermarkModule &module, const std::string &path,
                       bool withMap = false);

// True when the verdict decided at least one logo position.
bool HasLogo(const StillReport &report);

}  // namespace quarnmark
