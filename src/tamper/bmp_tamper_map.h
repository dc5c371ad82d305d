// The tamper map of a BMP still: every pixel byte from 160 on was written
// with a known low bit, the logo cycle, so a byte whose low bit differs from
// it was changed.
#pragma once

#include <cstdint>

#include "module/vote_table.h"
#include "tamper/tamper_map.h"

namespace quarn {

// Row length in bytes of a still whose n pixel bytes hold height rows of
// width pixels: unpadded or padded to a multiple of 4. Returns -1 when n
// fits neither.
int64_t BmpRowStride(int32_t width, int32_t height, int64_t n);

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

}  // namespace quarn
