// The tamper map of a BMP still: every pixel byte from 160 on was written
// with a known low bit, the logo cycle, so a byte whose low bit differs from
// it was changed.
#pragma once

#include <cstdint>

#include "bmp/bmp_extract.h"
#include "bmp/bmp_format.h"
#include "module/vote_table.h"
#include "tamper/tamper_map.h"

namespace quarn {

// Maps the n pixel bytes (the file from offset 54 on, bottom row first) of
// a width x height still against the logo cycle of logoBits. Each cell
// checks the bytes of its pixels; padding and bytes 0..159 (signature and
// checksum) are not checked. map.cells must hold the grid of the picture.
// votes, the check's table of the same bytes, spares the pass over them
// when every byte voted for its logo bit. Returns false, the map left
// alone, when the size does not fit n.
bool MapBmpPixels(const uint8_t *pixels, int64_t n, int32_t width,
                  int32_t height, const uint8_t *logoBits, TamperMap &map,
                  const VoteTable *votes = nullptr);

// The same for the pixel bytes of a source, read a piece of whole rows at a
// time (a source on disk holds at least a row). Returns false too when a
// read fails; the map then holds the rows read before it.
bool MapBmpSource(const BmpPixelSource &source, int32_t width, int32_t height,
                  const uint8_t *logoBits, TamperMap &map,
                  const VoteTable *votes = nullptr);

}  // namespace quarn
