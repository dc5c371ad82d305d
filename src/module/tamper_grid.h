// The grid of a tamper map as plain data: cells of 8 x 8 pixels, each with
// the number of marked bytes or carriers checked in it and how many of them
// no longer carry the bit they were written with. The module keeps one
// grid's room from still to still; the tamper map (tamper/) fills it.
#pragma once

#include <cstdint>

#include "QuarnWatermark.h"

namespace quarn {

constexpr int kTamperCellSide = 8;  // pixels; one luminance block in JPEG

// The exported cell: checked, the bytes or carriers whose expected bit is
// known, and mismatched, those whose low bit differs from it.
using TamperCell = QuarnTamperCell;

// The caller's grid: columns x rows cells, top row of the picture first.
struct TamperMap {
  int32_t width = 0;  // picture size in pixels
  int32_t height = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  TamperCell *cells = nullptr;
  // A JPEG still saved again as a whole: its cells keep only the mismatches
  // that a re-save cannot explain; and where the map could not tell the two
  // apart, it cannot localise and marks nothing.
  bool savedAgain = false;
  bool cannotLocalise = false;
};

// The grid's size for a picture: ceil(width / 8) x ceil(height / 8).
// Returns false for sides that are not positive.
bool TamperGridSize(int32_t width, int32_t height, int32_t &columns,
                    int32_t &rows);

// Sets the size fields for the picture and keeps cells. Returns false for
// sides that are not positive.
bool SizeTamperMap(TamperMap &map, int32_t width, int32_t height);

// SizeTamperMap, then zeroes the columns x rows cells and the findings.
bool ResetTamperMap(TamperMap &map, int32_t width, int32_t height);

// A map with room of its own for its cells, kept from still to still as the
// module keeps its buffers; ReleaseTamperGrid frees it. map.columns is 0
// while no still has been mapped.
struct TamperGrid {
  TamperMap map;
  int64_t capacity = 0;  // cells
};

// Makes room for the grid of a width x height picture and sizes map to it;
// the map functions fill the cells. Returns false, with map.columns 0, for
// sides that are not positive or when memory runs out.
bool PrepareTamperGrid(TamperGrid &grid, int32_t width, int32_t height);

// Marks the grid as holding no map; the room stays.
void ClearTamperGrid(TamperGrid &grid);

void ReleaseTamperGrid(TamperGrid &grid);

}  // namespace quarn
