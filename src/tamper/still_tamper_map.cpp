#include "tamper/still_tamper_map.h"

#include "tamper/bmp_tamper_map.h"
#include "tamper/jpeg_tamper_map.h"

namespace quarn {

bool MapBmpStill(const BmpHeaderFields &header, const BmpPixelSource &pixels,
                 const uint8_t *logoBits, const VoteTable &votes, TamperGrid &grid) {
  ClearTamperGrid(grid);
  if (header.stride < 0 || !PrepareTamperGrid(grid, header.width, header.height)) {
    return false;
  }
  if (!MapBmpSource(pixels, header.width, header.height, logoBits, grid.map, &votes)) {
    ClearTamperGrid(grid);
    return false;
  }
  return true;
}

bool MapJpegStill(const CarrierLog &log, const uint8_t *logoBits,
                  int32_t rotation, TamperGrid &grid) {
  ClearTamperGrid(grid);
  if (!log.complete || !PrepareTamperGrid(grid, log.width, log.height)) return false;
  return MapJpegCarriers(log, logoBits, rotation, grid.map);
}

}  // namespace quarn
