// The carriers of a JPEG decode in the order the codec transforms their
// blocks: each carrier's low bit, and each block's position and number of
// carriers. A re-encode moves coefficients by a step or so, so it adds a
// carrier only where one now stands a step above the rest (4 or -4), and
// takes one away only where a coefficient now stands a step below (3 or
// -3): the log keeps where those are too. The decoder's coefficient hook fills it when the caller asks for
// one; the tamper map reads it once the decode is through.
#pragma once

#include <cstdint>

#include "jpeg/codec_headers.h"

namespace quarn {

struct CarrierBlock {
  uint16_t row;  // block row and column within its component
  uint16_t column;
  uint8_t component;
  uint8_t carriers;  // 0..64
  bool shortAtEnd;   // a coefficient of 3 or -3 follows its last carrier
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
  uint64_t *bits = nullptr;  // carrier k's low bit is bit k % 64 of word k / 64
  // Packed as bits: whether carrier k is 4 or -4, and whether a coefficient
  // of 3 or -3 comes just before it in its block.
  uint64_t *lowest = nullptr;
  uint64_t *shortBefore = nullptr;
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

// One block's carriers as packed for the log, in their order (bit 0 the
// first): their low bits, which are 4 or -4, and which have a coefficient
// of 3 or -3 just before them; and whether one follows the last.
struct BlockCarriers {
  uint64_t bits = 0;
  uint64_t lowest = 0;
  uint64_t shortBefore = 0;
  int count = 0;
  bool shortAtEnd = false;
};

// Appends bits, of which those from count on are zero, at bit position at
// of words that are zero from there on.
inline void AppendBits(uint64_t *words, int64_t at, uint64_t bits) {
  const int shift = static_cast<int>(at & 63);
  words[at >> 6] |= bits << shift;
  words[(at >> 6) + 1] = shift != 0 ? bits >> (64 - shift) : 0;
}

// Adds one block as the inverse DCT receives it. A block past the room, or
// at a position outside its component, leaves the log incomplete. Inline:
// the hook calls it for every block.
inline void LogBlockCarriers(CarrierLog &log, const jpeg_decompress_struct &codec,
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
  const int64_t row = int64_t{codec.output_iMCU_row} * component.v_samp_factor +
                      ((outputRows - log.rowBase[ci]) >> sizeShift);
  const int64_t column = outputColumn >> sizeShift;
  if (log.blockCount == log.blockCapacity || row < 0 ||
      row >= log.heightInBlocks[ci] || column >= log.widthInBlocks[ci]) {
    log.complete = false;
    return;
  }
  // Blocks without carriers are listed too: where an edit took carriers
  // away, they are the place.
  const int64_t at = log.carrierCount;
  AppendBits(log.bits, at, carriers.bits);
  AppendBits(log.lowest, at, carriers.lowest);
  AppendBits(log.shortBefore, at, carriers.shortBefore);
  log.carrierCount += carriers.count;
  log.blocks[log.blockCount++] = CarrierBlock{
      static_cast<uint16_t>(row), static_cast<uint16_t>(column),
      static_cast<uint8_t>(ci), static_cast<uint8_t>(carriers.count), carriers.shortAtEnd};
}

// Bit k of a log's packed bits: the low bit of carrier k, of log.bits.
inline int LoggedBit(const uint64_t *words, int64_t k) {
  return static_cast<int>((words[k >> 6] >> (k & 63)) & 1);
}

inline int CarrierBit(const CarrierLog &log, int64_t k) { return LoggedBit(log.bits, k); }

void ReleaseCarrierLog(CarrierLog &log);

}  // namespace quarn
