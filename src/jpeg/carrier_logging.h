// The decoder's side of the carrier log (module/carrier_log.h): the
// picture's layout taken from the codec, and where each block the codec
// hands the coefficient hook lies.
#pragma once

#include "jpeg/carrier_pack.h"
#include "jpeg/decoder_context.h"

namespace quarn {

// Takes the frame's layout from the context after jpeg_start_decompress,
// empties the log, makes room for every block and points the context's
// cursor at it. Returns false, the log without room and incomplete, when
// memory runs out.
bool PrepareCarrierLog(DecoderContext &context, CarrierLog &log);

// Writes the cursor's counts into its log, so that the log holds every
// block logged so far: once the decode is through, or when it ends early.
void SyncCarrierLog(const LogCursor &cursor, CarrierLog &log);

// Once the decode is through: the log's counts, and for a complete log the
// votes of its carriers, counted in one pass (logged_votes.h).
void FinishCarrierLog(DecoderContext &context);

// Stops logging at a block the log has no place for: the log, incomplete,
// keeps the blocks before it, whose votes are counted now; the hook counts
// the later ones itself.
void StopCarrierLog(DecoderContext &context);

// Adds one block, packed, as the inverse DCT receives it. A block past the
// room, at a position outside its component, or after the log stopped
// returns false and adds nothing. Inline: the hook calls it for every block.
inline bool LogBlockCarriers(DecoderContext &context, const jpeg_component_info &component,
                             const BlockCarriers &carriers, JSAMPARRAY outputRows,
                             JDIMENSION outputColumn) {
  LogCursor &at = context.logCursor;
  const JDIMENSION group = context.codec.output_iMCU_row;
  const int ci = component.component_index;
  // The first block of a component in each iMCU row sits in its top block
  // row; the later ones are found by how far down their rows start.
  if (at.rowBase[ci] == nullptr || at.rowGroup[ci] != group) {
    at.rowGroup[ci] = group;
    at.rowBase[ci] = outputRows;
  }
  const int sizeShift = at.sizeShift[ci];
  // Unsigned, so that a row above the first fails the same compare.
  const uint64_t row = uint64_t{group} * static_cast<uint32_t>(component.v_samp_factor) +
                       static_cast<uint64_t>((outputRows - at.rowBase[ci]) >> sizeShift);
  const uint64_t column = outputColumn >> sizeShift;
  // Everything is read before the first store: the compiler need not
  // reload the cursor after a store that might alias it.
  const int64_t b = at.logged;
  const int64_t k = at.carriers;
  if (b >= at.room || row >= at.heightInBlocks[ci] || column >= at.widthInBlocks[ci]) {
    return false;
  }
  CarrierBlock *const blocks = at.blocks;
  BlockEdges *const edges = at.edges;
  uint64_t *const positions = at.positions;
  uint64_t *const word = at.bits + (k >> 6);
  const int shift = static_cast<int>(k & 63);
  at.logged = b + 1;
  at.carriers = k + carriers.count;
  // Blocks without carriers are listed too: where an edit took carriers
  // away, they are the place.
  blocks[b] = CarrierBlock{static_cast<uint16_t>(row), static_cast<uint16_t>(column),
                           static_cast<uint8_t>(ci), static_cast<uint8_t>(carriers.count),
                           carriers.dc};
  edges[b] = carriers.edges;
  positions[b] = carriers.positions;
  word[0] |= carriers.bits << shift;
  // The bits past the word, none when shift is 0, without a branch; the
  // room has a word more than the most carriers, so this one is there.
  word[1] = (carriers.bits >> 1) >> (63 - shift);
  return true;
}

}  // namespace quarn
