#include "tamper/bmp_tamper_map.h"

#include <algorithm>

#include "bmp/bmp_format.h"

namespace quarn {

namespace {

// No byte voted against its logo bit, so none mismatches.
bool VotesAgreeWithLogo(const VoteTable &votes, const uint8_t *logoBits) {
  for (int k = 0; k < kLogoBitCount; ++k) {
    const VoteCount &entry = votes.entries[k];
    if ((logoBits[k] & 1 ? entry.zeros : entry.ones) != 0) return false;
  }
  return true;
}

// The cells of an intact still: every pixel byte checked but those before
// byte 160, none mismatched.
void FillIntactCells(int64_t stride, TamperMap &map) {
  // Whole cells of 8 x 8 pixels but in the last column and the last row.
  const int32_t lastPixels = map.width - (map.columns - 1) * kTamperCellSide;
  for (int32_t r = 0; r < map.rows; ++r) {
    const int32_t rows = std::min(kTamperCellSide, map.height - r * kTamperCellSide);
    TamperCell *row = map.cells + static_cast<int64_t>(r) * map.columns;
    std::fill_n(row, map.columns - 1, TamperCell{3 * rows * kTamperCellSide, 0});
    row[map.columns - 1] = {3 * rows * lastPixels, 0};
  }
  // The fill above counted these leading bytes too, so each is taken off its cell again; padding,
  // and offsets past a tiny picture's end, were never counted.
  for (int64_t p = 0; p < kBmpLogoStart; ++p) {
    const int64_t fileRow = p / stride, x = p % stride;
    if (fileRow >= map.height || x >= int64_t{3} * map.width) continue;
    const int64_t r = (map.height - 1 - fileRow) / kTamperCellSide;
    --map.cells[r * map.columns + x / (3 * kTamperCellSide)].checked;
  }
}

// Adds the cells of the file's rows whose bytes at..at + count are given, a
// multiple of stride from a row's start on, against the logo cycle expected
// (twice over, so that a run of up to 1024 bytes reads its bits without
// wrapping).
void MapBmpRows(const uint8_t *bytes, int64_t at, int64_t count, int64_t stride,
                const uint8_t *expected, TamperMap &map) {
  const int64_t rowBytes = int64_t{3} * map.width;
  const auto firstRow = static_cast<int32_t>(at / stride);
  const auto rows = static_cast<int32_t>(count / stride);
  for (int32_t fileRow = firstRow; fileRow < firstRow + rows; ++fileRow) {
    TamperCell *cellRow =
        map.cells + static_cast<int64_t>((map.height - 1 - fileRow) / kTamperCellSide) *
                        map.columns;
    const int64_t rowStart = fileRow * stride;
    for (int64_t x = 0; x < rowBytes; x += 3 * kTamperCellSide) {
      const int64_t begin = std::max<int64_t>(rowStart + x, kBmpLogoStart);
      const int64_t end = rowStart + std::min<int64_t>(x + 3 * kTamperCellSide, rowBytes);
      if (begin >= end) continue;
      const uint8_t *wanted = expected + (begin - kBmpLogoStart) % kLogoBitCount;
      const uint8_t *run = bytes + (begin - at);
      int32_t mismatched = 0;
      for (int64_t i = 0; i < end - begin; ++i) mismatched += (run[i] ^ wanted[i]) & 1;
      TamperCell &cell = cellRow[x / (3 * kTamperCellSide)];
      cell.checked += static_cast<int32_t>(end - begin);
      cell.mismatched += mismatched;
    }
  }
}

}  // namespace

bool MapBmpSource(const BmpPixelSource &source, int32_t width, int32_t height,
                  const uint8_t *logoBits, TamperMap &map, const VoteTable *votes) {
  const int64_t stride = BmpRowStride(width, height, source.n);
  if (stride < 0 || !SizeTamperMap(map, width, height)) return false;
  if (votes != nullptr && VotesAgreeWithLogo(*votes, logoBits)) {
    FillIntactCells(stride, map);
    return true;
  }
  ResetTamperMap(map, width, height);
  uint8_t expected[2 * kLogoBitCount];
  for (int i = 0; i < 2 * kLogoBitCount; ++i) {
    expected[i] = logoBits[i % kLogoBitCount];
  }
  return ReadBmpPixels(source, 0, source.n, stride,
                       [&](int64_t at, const uint8_t *bytes, int64_t count) {
                         MapBmpRows(bytes, at, count, stride, expected, map);
                       });
}

bool MapBmpPixels(const uint8_t *pixels, int64_t n, int32_t width,
                  int32_t height, const uint8_t *logoBits, TamperMap &map,
                  const VoteTable *votes) {
  return MapBmpSource(BmpPixelsInMemory(pixels, n), width, height, logoBits, map, votes);
}

}  // namespace quarn
