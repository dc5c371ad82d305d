/*
 * Turns a still's grid of per-cell counts into what a caller receives: a number of altered cells,
 * rectangles around the groups they form, and a copy of the cells. HandOverTamperMap drives the
 * rest: it counts first, labels groups only if something was altered, then fills the caller's
 * structure. It relies on the sizes, capacities and pointers that TamperRoomUsable tests, so that
 * test has to come first.
 */
#include "tamper/tamper_map.h"

#include <algorithm>
#include <cstring>

#include "module/module_memory.h"

namespace quarn {

int64_t CountAlteredCells(const TamperMap &map) {
  const int64_t n = static_cast<int64_t>(map.columns) * map.rows;
  return std::count_if(map.cells, map.cells + n, IsAlteredCell);
}

int32_t MergeAlteredCells(const TamperMap &map, TamperRect *out,
                          int32_t capacity) {
  const int64_t n = static_cast<int64_t>(map.columns) * map.rows;
  AllocationBudget budget(kMapMemoryBound);
  // One flag per cell (visited) and a stack of cell indices for the fill.
  auto *visited = static_cast<uint8_t *>(AllocateBytes(static_cast<size_t>(n)));
  // One entry per cell is enough, since a cell is pushed at most once.
  auto *stack = static_cast<int64_t *>(AllocateArray(static_cast<size_t>(n), sizeof(int64_t)));
  if (visited == nullptr || stack == nullptr) {
    ReleaseBytes(visited);
    ReleaseBytes(stack);
    return -1;
  }
  std::memset(visited, 0, static_cast<size_t>(n));
  int32_t groups = 0;
  for (int64_t first = 0; first < n; ++first) {
    if (visited[first] != 0 || !IsAlteredCell(map.cells[first])) continue;
    // The bounds start inside out, so the first cell popped sets all four.
    int32_t left = map.columns, top = map.rows, right = -1, bottom = -1;
    int64_t checked = 0, mismatched = 0;
    int32_t cells = 0;
    int64_t depth = 0;
    stack[depth++] = first;
    visited[first] = 1;
    while (depth > 0) {
      const int64_t at = stack[--depth];
      const auto row = static_cast<int32_t>(at / map.columns);
      const auto column = static_cast<int32_t>(at % map.columns);
      left = std::min(left, column);
      right = std::max(right, column);
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      checked += map.cells[at].checked;
      mismatched += map.cells[at].mismatched;
      ++cells;
      for (int32_t r = std::max(row - 1, 0); r <= std::min(row + 1, map.rows - 1); ++r) {
        for (int32_t c = std::max(column - 1, 0);
             c <= std::min(column + 1, map.columns - 1); ++c) {
          const int64_t next = static_cast<int64_t>(r) * map.columns + c;
          if (visited[next] == 0 && IsAlteredCell(map.cells[next])) {
            // Marked when pushed, not when popped: a cell with several altered neighbours would
            // otherwise be pushed repeatedly, counted twice and could overrun the stack.
            visited[next] = 1;
            stack[depth++] = next;
          }
        }
      }
    }
    // Groups past capacity are still walked and counted, so the result can exceed the number of
    // rectangles written.
    if (groups < capacity) {
      TamperRect &rect = out[groups];
      rect.x = left * kTamperCellSide;
      rect.y = top * kTamperCellSide;
      // Cells at the right and bottom edges may reach past the picture. With a side of 8, say, and
      // a width of 20, a group in column 2 gets x 16 and width min(24, 20) - 16 = 4.
      rect.width = std::min((right + 1) * kTamperCellSide, map.width) - rect.x;
      rect.height = std::min((bottom + 1) * kTamperCellSide, map.height) - rect.y;
      rect.cells = cells;
      rect.unused = 0;
      // Sums are divided, not cell fractions averaged: 3 of 4 and 1 of 12 give 4 / 16 = 0.25.
      rect.score = static_cast<double>(mismatched) / static_cast<double>(checked);
    }
    ++groups;
  }
  ReleaseBytes(visited);
  ReleaseBytes(stack);
  return groups;
}

bool TamperRoomUsable(const QuarnTamperMap *room) {
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  return room != nullptr && room->size >= 0 &&
         static_cast<size_t>(room->size) >= kTamperMapFirstVersionBytes &&
         room->cellCapacity >= 0 && room->rectCapacity >= 0 &&
         (room->cells != nullptr || room->cellCapacity == 0) &&
         (room->rects != nullptr || room->rectCapacity == 0);
}

void HandOverTamperMap(const TamperMap &map, QuarnTamperMap &room) {
  const int64_t count = int64_t{map.columns} * map.rows;
  // An intact still, the common case, has no altered cell to label: its
  // map needs no room beyond the grid.
  const int64_t altered = count > 0 ? CountAlteredCells(map) : 0;
  // The rectangles go straight into the caller's array; -1 for lack of memory makes mapped false
  // below.
  const int32_t rects = altered > 0 ? MergeAlteredCells(map, room.rects, room.rectCapacity) : 0;
  const bool mapped = count > 0 && rects >= 0;
  // Filled whole here, and handed over as far as the caller's version goes.
  QuarnTamperMap filled{};
  filled.mapped = mapped ? 1 : 0;
  filled.width = mapped ? map.width : 0;
  filled.height = mapped ? map.height : 0;
  filled.columns = mapped ? map.columns : 0;
  filled.rows = mapped ? map.rows : 0;
  filled.alteredCells = mapped ? static_cast<int>(altered) : 0;
  filled.rectCount = mapped ? rects : 0;
  filled.cellsFilled = mapped && count <= room.cellCapacity ? 1 : 0;
  // The caller's own capacities and pointers are carried over because the final copy overwrites
  // them.
  filled.cellCapacity = room.cellCapacity;
  filled.rectCapacity = room.rectCapacity;
  filled.cells = room.cells;
  filled.rects = room.rects;
  filled.savedAgain = mapped && map.savedAgain ? 1 : 0;
  filled.cannotLocalise = mapped && map.cannotLocalise ? 1 : 0;
  if (filled.cellsFilled != 0) {
    std::memcpy(room.cells, map.cells, static_cast<size_t>(count) * sizeof(TamperCell));
  }
  // A shorter structure gets only its leading fields, and bytes past ours in a longer one stay
  // untouched.
  const size_t bytes = std::min(static_cast<size_t>(room.size), sizeof filled);
  filled.size = static_cast<int>(bytes);
  std::memcpy(&room, &filled, bytes);
}

}  // namespace quarn
