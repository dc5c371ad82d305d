// The tamper map of a JPEG still: carrier j of the stream was written with
// the logo bit (rotation + j) mod 1024, so a carrier whose low bit differs
// was changed. An edit that adds or removes carriers shifts every later
// carrier's number. Where carriers mismatch, the map labels each block left
// alone or changed under the cheapest sequence of shifts, so it follows the
// numbers through edits and whole re-encodes instead of marking the rest of
// the picture.
#pragma once

#include <cstdint>

#include "module/carrier_log.h"
#include "tamper/tamper_map.h"

namespace quarn {

// Maps a decode's carriers against logoBits rotated by rotation (0..1023).
// Each block's carriers count in the cells of 8 x 8 pixels its pixels cover,
// so a chroma block counts in every luminance cell under it. map.cells must
// hold the grid of the log's picture. Returns false, the map left alone,
// for a log without room.
bool MapJpegCarriers(const CarrierLog &log, const uint8_t *logoBits,
                     int32_t rotation, TamperMap &map);

}  // namespace quarn
