// Arbitrary bytes as a still of either format: the detailed verdict and the
// tamper map from the same check must keep to their own rules whatever the
// bytes, and never read outside them; the same bytes read from a file, a
// BMP a piece at a time, give the same verdict.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_module.h"
#include "tamper/tamper_map.h"
#include "verdict/still_verdict.h"
#include "verdict/verdict_reasons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quarn::fuzz::SilenceNotices();
  QuarnVerdict v;
  quarn::TamperGrid grid;
  quarn::VerifyStillBytes(quarn::fuzz::FuzzModule(), data, static_cast<int64_t>(size), v,
                          nullptr, &grid);
  const auto reason = static_cast<QuarnReason>(v.reason);
  if (v.reason < 0 || v.reason >= quarn::ReasonCount() ||
      v.verdict != quarn::ReasonEntry(reason).verdict) {
    __builtin_trap();
  }
  for (unsigned char bit : v.logo) {
    if (bit > QUARN_LOGO_UNKNOWN) __builtin_trap();
  }
  if (v.positionsVoted < 0 || v.positionsVoted > quarn::kLogoBitCount ||
      v.carriers < v.positionsVoted || v.minVotes > v.medianVotes) {
    __builtin_trap();
  }
  // Intact only with every rule met.
  if (v.verdict == QUARN_VERDICT_INTACT &&
      (v.tamper != 0 || v.logoMatches != 1 || v.mismatchedPositions != 0 ||
       v.minVotes < quarn::kLeastVotesPerPosition)) {
    __builtin_trap();
  }
  // The map: cut to its picture, no cell with more mismatches than checks,
  // the rectangles covering every altered cell once, and an intact still
  // clean everywhere.
  const quarn::TamperMap &map = grid.map;
  if (map.columns > 0) {
    int32_t columns = 0, rows = 0;
    if (!quarn::TamperGridSize(map.width, map.height, columns, rows) ||
        columns != map.columns || rows != map.rows) {
      __builtin_trap();
    }
    const int64_t cells = int64_t{columns} * rows;
    for (int64_t i = 0; i < cells; ++i) {
      if (map.cells[i].mismatched < 0 || map.cells[i].mismatched > map.cells[i].checked) {
        __builtin_trap();
      }
    }
    const int64_t altered = quarn::CountAlteredCells(map);
    if (v.verdict == QUARN_VERDICT_INTACT && altered != 0) __builtin_trap();
    const int32_t groups = quarn::MergeAlteredCells(map, nullptr, 0);
    std::vector<quarn::TamperRect> rects(groups > 0 ? static_cast<size_t>(groups) : 0);
    if (groups < 0 || quarn::MergeAlteredCells(map, rects.data(), groups) != groups) {
      __builtin_trap();
    }
    int64_t covered = 0;
    for (const quarn::TamperRect &rect : rects) {
      if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
          rect.x + rect.width > map.width || rect.y + rect.height > map.height) {
        __builtin_trap();
      }
      covered += rect.cells;
    }
    if (covered != altered) __builtin_trap();
  }
  static const std::string path = "/tmp/quarn-fuzz-verdict-" + std::to_string(getpid());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const bool written = fd >= 0 && write(fd, data, size) == static_cast<ssize_t>(size);
  if (fd >= 0 && close(fd) == 0 && written) {
    QuarnVerdict onDisk;
    quarn::VerifyStill(quarn::fuzz::FuzzModule(), path.c_str(), onDisk);
    if (onDisk.reason != v.reason || std::memcmp(onDisk.logo, v.logo, sizeof v.logo) != 0 ||
        onDisk.carriers != v.carriers || onDisk.tamper != v.tamper) {
      __builtin_trap();
    }
  }
  unlink(path.c_str());
  quarn::ReleaseTamperGrid(grid);
  return 0;
}
