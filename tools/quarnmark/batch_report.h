// What a batch of checks adds up to: the summary line, and the same rows as
// a CSV table or one self-contained HTML page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "still_check.h"

namespace quarnmark {

struct BatchCounts {
  size_t checked = 0;
  size_t intact = 0;
  size_t altered = 0;
  size_t notWatermarked = 0;
  size_t unverifiable = 0;
  size_t errors = 0;
  size_t passed = 0;  // Accepted: intact and, with trusted keys, sealed by one
};

void CountReport(const StillReport &report, BatchCounts &counts);

// "200 checked: 173 intact, 25 altered, 2 not watermarked, 0 errors", with
// ", N unverifiable" before the errors when there are any and "; N passed"
// after them when a seal is required.
std::string SummaryLine(const BatchCounts &counts, bool sealRequired);

// The still's picture with its map drawn on it, scaled down to at most
// maxSide pixels a side, as a PNG; empty when the still was not mapped.
// Throws ToolError when its picture cannot be read.
std::vector<uint8_t> MapThumbnailPng(const StillReport &report, int maxSide);

// One line a still after a header line: file, verdict, passed, reason,
// reasonName, seal, sealFingerprint (RFC 4180 quoting, UTF-8).
std::string CsvTable(const std::vector<StillReport> &reports);

// One HTML page that needs nothing else and loads nothing (its content
// security policy allows no fetch at all): the summary, then a table row a
// still with its verdict, reason and seal, and for a still given a
// thumbnail (thumbnails[i], a PNG, may be empty) that picture inline.
std::string HtmlReport(const std::vector<StillReport> &reports,
                       const std::vector<std::vector<uint8_t>> &thumbnails,
                       bool sealRequired);

}  // namespace quarnmark
