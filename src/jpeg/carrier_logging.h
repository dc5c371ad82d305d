// The decoder's side of the carrier log (module/carrier_log.h): the
// picture's layout taken from the codec, and where each block the codec
// hands the coefficient hook lies.
#pragma once

#include "jpeg/carrier_pack.h"
#include "jpeg/decoder_context.h"

namespace quarn {

// Takes the frame's layout from the context after jpeg_start_decompress,
// empties the log and makes room for every block. Returns false, the log
// without room and incomplete, when memory runs out.
bool PrepareCarrierLog(DecoderContext &context, CarrierLog &log);

// Adds one block, packed, as the inverse DCT receives it. A block past the
// room, or at a position outside its component, leaves the log incomplete
// and returns false. Inline: the hook calls it for every block.
inline bool LogBlockCarriers(DecoderContext &context, const jpeg_component_info &component,
                             const BlockCarriers &carriers, JSAMPARRAY outputRows,
                             JDIMENSION outputColumn) {
  CarrierLog &log = *context.carrierLog;
  BlockPlaces &places = context.logPlaces;
  const jpeg_decompress_struct &codec = context.codec;
  const int ci = component.component_index;
  // The first block of a component in each iMCU row sits in its top block
  // row; the later ones are found by how far down their rows start.
  if (places.rowBase[ci] == nullptr || places.rowGroup[ci] != codec.output_iMCU_row) {
    places.rowGroup[ci] = codec.output_iMCU_row;
    places.rowBase[ci] = outputRows;
  }
  const int sizeShift = places.sizeShift[ci];
  // Unsigned, so that a row above the first fails the same compare.
  const uint64_t row = uint64_t{codec.output_iMCU_row} * component.v_samp_factor +
                       static_cast<uint64_t>((outputRows - places.rowBase[ci]) >> sizeShift);
  const uint64_t column = outputColumn >> sizeShift;
  if (log.blockCount == log.blockCapacity ||
      row >= static_cast<uint64_t>(log.heightInBlocks[ci]) ||
      column >= static_cast<uint64_t>(log.widthInBlocks[ci])) {
    log.complete = false;
    return false;
  }
  AppendCarrierBlock(log,
                     CarrierBlock{static_cast<uint16_t>(row), static_cast<uint16_t>(column),
                                  static_cast<uint8_t>(ci),
                                  static_cast<uint8_t>(carriers.count), carriers.dc},
                     carriers.bits, carriers.edges, carriers.positions);
  return true;
}

}  // namespace quarn
