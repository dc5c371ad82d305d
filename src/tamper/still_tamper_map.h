// The tamper map of a still from what its check found: the same pixel
// bytes and votes for BMP, the same decode's carriers for JPEG.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bmp/bmp_extract.h"
#include "bmp/bmp_format.h"
#include "module/vote_table.h"
#include "module/carrier_log.h"
#include "tamper/tamper_map.h"

namespace quarn {

// A BMP still's pixel bytes, its picture's size as its header gives it
// (positive width and height, rows bottom first). Returns false, the grid
// holding no map, when the header's size does not fit the pixel bytes, a
// read fails or an allocation fails, memory being allowed up to
// kMapMemoryBound.
bool MapBmpStill(const BmpHeaderFields &header, const BmpPixelSource &pixels,
                 const uint8_t *logoBits, const VoteTable &votes, TamperGrid &grid);

// A JPEG decode's complete carrier log, the logo rotated by the trailer's
// rotation; the map may allocate up to memory bytes (kMapMemoryBound less
// what the log's room took). Returns false, the grid holding no map, for a
// log that is not complete or when an allocation fails: a map made with
// less memory than it asked for is no map.
bool MapJpegStill(const CarrierLog &log, const uint8_t *logoBits,
                  int32_t rotation, size_t memory, TamperGrid &grid);

}  // namespace quarn
