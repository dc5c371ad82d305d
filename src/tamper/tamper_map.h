// Where a still was altered, read from its grid (module/tamper_grid.h). An
// intact still has no mismatch anywhere; an edit that rewrites a byte or a
// carrier gives it a random low bit, wrong half of the time, so altered
// cells show mismatches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QuarnWatermark.h"
#include "module/tamper_grid.h"

namespace quarn {

// What a still's map may allocate, its carrier log's room included, and
// what the labelling of its cells may: the decoder's own bound on its
// pools. A hostile still declares a picture of up to 65500 x 65500 pixels
// in a stream of a few megabytes that the check reads in a second; its map
// would take gigabytes.
constexpr size_t kMapMemoryBound = size_t{256} << 20;

// The bytes of the first version of QuarnTamperMap, which ends at rects.
constexpr size_t kTamperMapFirstVersionBytes = offsetof(QuarnTamperMap, savedAgain);

// A cell is altered when any of its checked bits mismatches.
inline bool IsAlteredCell(const TamperCell &cell) { return cell.mismatched > 0; }

// A group of altered cells that touch (sides or corners), as the rectangle
// around them in pixels, cut to the picture. score is the fraction of
// mismatches among the bits checked in the group's altered cells: about one
// half inside a region that was painted over.
using TamperRect = QuarnTamperRect;

// Writes up to capacity rectangles, in the order of their first cell (rows
// from the top, left to right), and returns how many groups there are, or
// -1 when memory for the labelling runs out (kMapMemoryBound).
int32_t MergeAlteredCells(const TamperMap &map, TamperRect *out,
                          int32_t capacity);

// Altered cells in the map.
int64_t CountAlteredCells(const TamperMap &map);

// Whether a caller's room can take a map: at least the structure's first
// version, capacities that are not negative, and arrays wherever there is
// capacity.
bool TamperRoomUsable(const QuarnTamperMap *room);

// Hands map over into the caller's room: the counts and the findings about
// the whole still always, as far as the room's size reaches, the first
// rectangles, and the cells when they all fit; room.size becomes the bytes
// filled. Without room for the labelling, or for a map of no cells, room
// says that nothing was mapped.
void HandOverTamperMap(const TamperMap &map, QuarnTamperMap &room);

}  // namespace quarn
