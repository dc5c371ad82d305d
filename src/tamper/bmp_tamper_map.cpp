/*
 * Compares the low bit of the pixel bytes with a repeating cycle of expected bits and counts, for
 * each square cell of the picture, the bytes checked and those that differ. The row stride is
 * settled first, since it turns a byte's offset into a row and column. If the vote table shows no
 * disagreement, the counts come from the geometry alone; otherwise a pass over the bytes adds them
 * up. Both routes must give the same cells.
 */
#include "tamper/bmp_tamper_map.h"

#include <algorithm>

#include "bmp/bmp_format.h"

namespace quarn {

int64_t BmpRowStride(int32_t width, int32_t height, int64_t n) {
  if (width <= 0 || height <= 0) return -1;
  const int64_t unpadded = int64_t{3} * width;
  const auto padded = static_cast<int64_t>(BmpPaddedRowBytes(width));
  // For width 5 and height 2, n = 30 gives stride 15, n = 32 gives 16 and n = 31 gives -1.
  if (unpadded * height == n) return unpadded;
  if (padded * height == n) return padded;
  return -1;
}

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

}  // namespace

bool MapBmpPixels(const uint8_t *pixels, int64_t n, int32_t width,
                  int32_t height, const uint8_t *logoBits, TamperMap &map,
                  const VoteTable *votes) {
  const int64_t stride = BmpRowStride(width, height, n);
  if (stride < 0 || !SizeTamperMap(map, width, height)) return false;
  if (votes != nullptr && VotesAgreeWithLogo(*votes, logoBits)) {
    FillIntactCells(stride, map);
    return true;
  }
  // The pass below adds to the cells row by row, so they must start at zero.
  ResetTamperMap(map, width, height);
  // The cycle twice over, so that a run of up to 1024 bytes reads its
  // expected bits without wrapping.
  uint8_t expected[2 * kLogoBitCount];
  for (int i = 0; i < 2 * kLogoBitCount; ++i) {
    expected[i] = logoBits[i % kLogoBitCount];
  }
  const int64_t rowBytes = int64_t{3} * width;
  for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
    TamperCell *cellRow =
        map.cells + static_cast<int64_t>((height - 1 - fileRow) / kTamperCellSide) *
                        map.columns;
    const int64_t rowStart = fileRow * stride;
    for (int64_t x = 0; x < rowBytes; x += 3 * kTamperCellSide) {
      // A run over bytes 144 to 167 is checked from 160 on, 8 bytes; one that ends by 160 is
      // skipped.
      const int64_t begin = std::max<int64_t>(rowStart + x, kBmpLogoStart);
      const int64_t end = rowStart + std::min<int64_t>(x + 3 * kTamperCellSide, rowBytes);
      if (begin >= end) continue;
      // The phase follows the file offset, so padding bytes advance the cycle though they aren't
      // checked.
      const uint8_t *wanted = expected + (begin - kBmpLogoStart) % kLogoBitCount;
      int32_t mismatched = 0;
      for (int64_t p = begin; p < end; ++p) {
        mismatched += (pixels[p] ^ wanted[p - begin]) & 1;
      }
      TamperCell &cell = cellRow[x / (3 * kTamperCellSide)];
      cell.checked += static_cast<int32_t>(end - begin);
      cell.mismatched += mismatched;
    }
  }
  return true;
}

}  // namespace quarn
