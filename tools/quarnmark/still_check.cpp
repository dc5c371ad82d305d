#include "still_check.h"

#include <algorithm>
#include <vector>

#include "file_bytes.h"
#include "verdict/still_verdict.h"

namespace quarnmark {

StillReport CheckStill(quarn::WatermarkModule &module, const std::string &path) {
  StillReport report;
  report.file = path;
  report.sealRequired = module.Seal.trustedCount > 0;
  quarn::VerifyStill(module, path.c_str(), report.verdict);
  if (report.verdict.reason == QUARN_REASON_UNREADABLE) {
    std::vector<uint8_t> start;
    TryReadFile(path, 1, start, report.systemReason);
  }
  return report;
}

bool Accepted(const StillReport &report) {
  return report.verdict.verdict == QUARN_VERDICT_INTACT &&
         (!report.sealRequired || report.verdict.seal == QUARN_SEAL_VALID);
}

bool HasLogo(const StillReport &report) {
  const unsigned char *logo = report.verdict.logo;
  return std::any_of(logo, logo + quarn::kLogoBitCount,
                     [](unsigned char bit) { return bit != QUARN_LOGO_UNKNOWN; });
}

}  // namespace quarnmark
