// The carriers of a JPEG decode in the order the codec transforms their
// blocks: each carrier's low bit, and each block's position and number of
// carriers. A re-encode moves coefficients by a step or so, so it adds a
// carrier only where one now stands a step above the rest (4 or -4), and
// takes one away only where a coefficient now stands a step below (3 or
// -3): the log keeps where those are too, each block's edges
// (jpeg/carrier_pack.h). The decoder's coefficient hook fills it when the
// caller asks for one; the tamper map reads it once the decode is through.
#pragma once

#include <cstdint>

#include "jpeg/carrier_pack.h"
#include "jpeg/codec_headers.h"

namespace quarn {

struct CarrierBlock {
  uint16_t row;  // block row and column within its component
  uint16_t column;
  uint8_t component;
  uint8_t carriers;  // 0..64
};

// Memory comes from AllocateBytes and belongs to the log, so that it
// outlives the codec context; ReleaseCarrierLog frees it.
struct CarrierLog {
  // Room was found and every transformed block went into the log.
  bool complete = false;
  int32_t width = 0;      // picture size in pixels
  int32_t height = 0;
  int32_t components = 0;
  int32_t maxHSampling = 0;
  int32_t maxVSampling = 0;
  int32_t hSampling[MAX_COMPONENTS] = {};
  int32_t vSampling[MAX_COMPONENTS] = {};
  int32_t widthInBlocks[MAX_COMPONENTS] = {};
  int32_t heightInBlocks[MAX_COMPONENTS] = {};

  CarrierBlock *blocks = nullptr;
  int64_t blockCount = 0;
  int64_t blockCapacity = 0;
  BlockEdges *edges = nullptr;  // one for each block
  uint64_t *bits = nullptr;  // carrier k's low bit is bit k % 64 of word k / 64
  int64_t carrierCount = 0;

  // Where the row pointers of the current iMCU row start, per component:
  // the codec passes each block's rows, not its block row.
  JDIMENSION rowGroup[MAX_COMPONENTS] = {};
  JSAMPARRAY rowBase[MAX_COMPONENTS] = {};
  int sizeShift[MAX_COMPONENTS] = {};  // log2 of each block's output size
};

// No picture and no carriers; the room stays.
void EmptyCarrierLog(CarrierLog &log);

// Takes the frame's layout from a context after jpeg_start_decompress and
// empties the log, making room for every block unless an earlier decode
// left enough. Returns false, the log without room and incomplete, when
// memory runs out.
bool PrepareCarrierLog(CarrierLog &log, const jpeg_decompress_struct &codec);

// Adds one block, packed, as the inverse DCT receives it. A block past the
// room, or at a position outside its component, leaves the log incomplete
// and returns false. Inline: the hook calls it for every block.
inline bool LogBlockCarriers(CarrierLog &log, const jpeg_decompress_struct &codec,
                      const jpeg_component_info &component, const BlockCarriers &carriers,
                      JSAMPARRAY outputRows, JDIMENSION outputColumn) {
  const int ci = component.component_index;
  // The first block of a component in each iMCU row sits in its top block
  // row; the later ones are found by how far down their rows start.
  if (log.rowBase[ci] == nullptr || log.rowGroup[ci] != codec.output_iMCU_row) {
    log.rowGroup[ci] = codec.output_iMCU_row;
    log.rowBase[ci] = outputRows;
  }
  const int sizeShift = log.sizeShift[ci];
  // Unsigned, so that a row above the first fails the same compare.
  const uint64_t row = uint64_t{codec.output_iMCU_row} * component.v_samp_factor +
                       static_cast<uint64_t>((outputRows - log.rowBase[ci]) >> sizeShift);
  const uint64_t column = outputColumn >> sizeShift;
  if (log.blockCount == log.blockCapacity ||
      row >= static_cast<uint64_t>(log.heightInBlocks[ci]) ||
      column >= static_cast<uint64_t>(log.widthInBlocks[ci])) {
    log.complete = false;
    return false;
  }
  // Blocks without carriers are listed too: where an edit took carriers
  // away, they are the place.
  const int64_t at = log.carrierCount;
  const int shift = static_cast<int>(at & 63);
  log.bits[at >> 6] |= carriers.bits << shift;
  // The bits past the word, none when shift is 0, without a branch.
  log.bits[(at >> 6) + 1] = (carriers.bits >> 1) >> (63 - shift);
  log.carrierCount += carriers.count;
  log.edges[log.blockCount] = carriers.edges;
  log.blocks[log.blockCount++] = CarrierBlock{
      static_cast<uint16_t>(row), static_cast<uint16_t>(column),
      static_cast<uint8_t>(ci), static_cast<uint8_t>(carriers.count)};
  return true;
}

// The low bit of carrier k.
inline int CarrierBit(const CarrierLog &log, int64_t k) {
  return static_cast<int>((log.bits[k >> 6] >> (k & 63)) & 1);
}

void ReleaseCarrierLog(CarrierLog &log);

}  // namespace quarn
