/*
 * Runs the engine's check on one still and packs the outcome into a StillReport. CheckStill gives
 * the engine a path or, for standard input, the bytes it first reads into the report. When a map
 * is wanted, the same check fills a TamperGrid, which KeepMap copies before the grid is released.
 * Accepted and HasLogo work from the finished verdict alone.
 */
#include "still_check.h"

#include <algorithm>
#include <new>
#include <vector>

#include "file_bytes.h"
#include "notice_capture.h"
#include "verdict/still_verdict.h"

namespace quarnmark {

namespace {

// Copies the engine's map and its rectangles into the report.
void KeepMap(const quarn::TamperMap &map, StillReport &report) {
  // Without a buffer the call just counts the groups; the second call fills rects, sized to that
  // count.
  const int32_t groups = quarn::MergeAlteredCells(map, nullptr, 0);
  if (groups < 0) throw std::bad_alloc();
  StillMap &kept = report.map;
  kept.cells.assign(map.cells, map.cells + static_cast<size_t>(map.columns) * map.rows);
  kept.map = map;
  // The copied map still points at the grid's cells, which CheckStill releases next. Moving the
  // report keeps this pointer good; a copied report points into the source's cells.
  kept.map.cells = kept.cells.data();
  kept.rects.resize(static_cast<size_t>(groups));
  quarn::MergeAlteredCells(kept.map, kept.rects.data(), groups);
  report.mapped = true;
}

}  // namespace

StillReport CheckStill(quarn::WatermarkModule &module, const std::string &path,
                       bool withMap) {
  StillReport report;
  report.file = path;
  report.sealRequired = module.Seal.trustPolicy || module.Seal.anchors.count > 0;
  quarn::TamperGrid grid;
  NoticeCapture capture(report.notices);
  if (path != kStandardInput) {
    quarn::VerifyStill(module, path.c_str(), report.verdict, withMap ? &grid : nullptr);
  } else if (TryReadFile(path, SIZE_MAX, report.bytes, report.systemReason)) {
    quarn::VerifyStillBytes(module, report.bytes.data(),
                            static_cast<int64_t>(report.bytes.size()), report.verdict,
                            nullptr, withMap ? &grid : nullptr);
  } else {
    quarn::StartVerdict(report.verdict, QUARN_REASON_UNREADABLE);
    return report;
  }
  try {
    if (grid.map.columns > 0) KeepMap(grid.map, report);
  } catch (...) {
    quarn::ReleaseTamperGrid(grid);
    throw;
  }
  quarn::ReleaseTamperGrid(grid);
  if (report.verdict.reason == QUARN_REASON_UNREADABLE && path != kStandardInput) {
    std::vector<uint8_t> start;
    TryReadFile(path, 1, start, report.systemReason);
  }
  return report;
}

bool Accepted(const StillReport &report) { return report.verdict.passed != 0; }

bool HasLogo(const StillReport &report) {
  const unsigned char *logo = report.verdict.logo;
  return std::any_of(logo, logo + quarn::kLogoBitCount,
                     [](unsigned char bit) { return bit != QUARN_LOGO_UNKNOWN; });
}

}  // namespace quarnmark
