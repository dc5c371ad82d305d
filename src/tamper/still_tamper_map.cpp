/*
 * Each function clears the caller's grid, sizes it to the still's picture and lets the format's
 * mapper fill the cells, so a refusal before the mapper runs leaves columns at 0.
 */
#include "tamper/still_tamper_map.h"

#include "bmp/bmp_format.h"
#include "module/byte_order.h"
#include "tamper/bmp_tamper_map.h"
#include "tamper/jpeg_tamper_map.h"

namespace quarn {

bool MapBmpStill(const uint8_t *file, int64_t length, const uint8_t *logoBits,
                 const VoteTable &votes, TamperGrid &grid) {
  ClearTamperGrid(grid);
  if (length < kBmpHeaderBytes) return false;
  const auto width = static_cast<int32_t>(GetLe32(file + 18));
  const auto height = static_cast<int32_t>(GetLe32(file + 22));
  const int64_t n = length - kBmpHeaderBytes;
  // The stride test comes first, so a header whose size does not fit the n pixel bytes is refused
  // before any cells are allocated.
  if (BmpRowStride(width, height, n) < 0 || !PrepareTamperGrid(grid, width, height)) {
    return false;
  }
  return MapBmpPixels(file + kBmpHeaderBytes, n, width, height, logoBits, grid.map, &votes);
}

bool MapJpegStill(const CarrierLog &log, const uint8_t *logoBits,
                  int32_t rotation, TamperGrid &grid) {
  ClearTamperGrid(grid);
  if (!log.complete || !PrepareTamperGrid(grid, log.width, log.height)) return false;
  return MapJpegCarriers(log, logoBits, rotation, grid.map);
}

}  // namespace quarn
