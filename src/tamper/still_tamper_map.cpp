#include "tamper/still_tamper_map.h"

#include "module/module_memory.h"
#include "tamper/bmp_tamper_map.h"
#include "tamper/jpeg_tamper_map.h"

namespace quarn {

bool MapBmpStill(const BmpHeaderFields &header, const BmpPixelSource &pixels,
                 const uint8_t *logoBits, const VoteTable &votes, TamperGrid &grid) {
  ClearTamperGrid(grid);
  AllocationBudget budget(kMapMemoryBound);
  if (header.stride < 0 || !PrepareTamperGrid(grid, header.width, header.height) ||
      !MapBmpSource(pixels, header.width, header.height, logoBits, grid.map, &votes) ||
      budget.Failed()) {
    ClearTamperGrid(grid);
    return false;
  }
  return true;
}

bool MapJpegStill(const CarrierLog &log, const uint8_t *logoBits,
                  int32_t rotation, size_t memory, TamperGrid &grid) {
  ClearTamperGrid(grid);
  if (!log.complete) return false;
  AllocationBudget budget(memory);
  // The map's stages go on without a stage they found no memory for, and
  // would mark what that stage would have cleared.
  if (!PrepareTamperGrid(grid, log.width, log.height) ||
      !MapJpegCarriers(log, logoBits, rotation, grid.map) || budget.Failed()) {
    ClearTamperGrid(grid);
    return false;
  }
  return true;
}

}  // namespace quarn
