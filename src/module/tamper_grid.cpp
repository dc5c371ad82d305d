/*
 * Turns a picture size into a grid of cells and manages the memory behind it. PrepareTamperGrid
 * reuses the room of earlier stills and allocates only when a picture needs more cells than
 * capacity; the contents are not zeroed there.
 */
#include "module/tamper_grid.h"

#include <cstring>

#include "module/module_memory.h"

namespace quarn {

bool TamperGridSize(int32_t width, int32_t height, int32_t &columns,
                    int32_t &rows) {
  if (width <= 0 || height <= 0) return false;
  // Rounds up without overflowing near INT32_MAX: width 17 gives 16 / 8 + 1 = 3, width 16 gives 15
  // / 8 + 1 = 2.
  columns = (width - 1) / kTamperCellSide + 1;
  rows = (height - 1) / kTamperCellSide + 1;
  return true;
}

bool SizeTamperMap(TamperMap &map, int32_t width, int32_t height) {
  if (!TamperGridSize(width, height, map.columns, map.rows)) return false;
  map.width = width;
  map.height = height;
  return true;
}

bool ResetTamperMap(TamperMap &map, int32_t width, int32_t height) {
  if (!SizeTamperMap(map, width, height)) return false;
  map.savedAgain = map.cannotLocalise = false;
  // The caller must already have room for columns x rows cells.
  std::memset(map.cells, 0,
              static_cast<size_t>(map.columns) * map.rows * sizeof(TamperCell));
  return true;
}

bool PrepareTamperGrid(TamperGrid &grid, int32_t width, int32_t height) {
  ClearTamperGrid(grid);
  int32_t columns = 0, rows = 0;
  if (!TamperGridSize(width, height, columns, rows)) return false;
  const int64_t cells = static_cast<int64_t>(columns) * rows;
  if (cells > grid.capacity) {
    // The cells are not kept, so the old room goes first: a map's memory
    // never holds both.
    ReleaseBytes(grid.map.cells);
    grid.map.cells = nullptr;
    // Zeroed before allocating, so a failed allocation leaves null cells with capacity 0 and the
    // next call tries again.
    grid.capacity = 0;
    grid.map.cells =
        static_cast<TamperCell *>(AllocateArray(static_cast<size_t>(cells), sizeof(TamperCell)));
    if (grid.map.cells == nullptr) return false;
    grid.capacity = cells;
  }
  return SizeTamperMap(grid.map, width, height);
}

void ClearTamperGrid(TamperGrid &grid) {
  grid.map.width = grid.map.height = grid.map.columns = grid.map.rows = 0;
  grid.map.savedAgain = grid.map.cannotLocalise = false;
}

void ReleaseTamperGrid(TamperGrid &grid) {
  ReleaseBytes(grid.map.cells);
  grid = TamperGrid{};
}

}  // namespace quarn
