// The carriers of a JPEG decode in the order the codec transforms their
// blocks, as plain data: each carrier's low bit, and each block's position,
// quantized DC, number of carriers and the coefficients they stand at, with
// each component's quantization steps, so that the map can tell how far a
// re-encode's rounding reaches for each carrier. A re-encode moves coefficients by a step or so, so
// it adds a carrier only where one now stands a step above the rest (4 or
// -4), and takes one away only where a coefficient now stands a step below
// (3 or -3): the log keeps where those are too, each block's edges. The
// decoder's coefficient hook fills it when the caller asks for one
// (jpeg/carrier_logging.h); the tamper map reads it once the decode is
// through.
#pragma once

#include <cstdint>

#include "module/bit_words.h"

namespace quarn {

// The most components a frame may have (the codec's MAX_COMPONENTS).
constexpr int kMaxLogComponents = 10;

// Where in a block a re-encode may have added or taken a carrier: bit i of
// lowest when its carrier i is 4 or -4, and of shortBefore when a
// coefficient of 3 or -3 stands just before carrier i (or, for i = the
// block's carriers, after its last).
struct BlockEdges {
  uint64_t lowest;
  uint64_t shortBefore;
};

struct CarrierBlock {
  uint16_t row;  // block row and column within its component
  uint16_t column;
  uint8_t component;
  uint8_t carriers;  // 0..64
  int16_t dc;  // the quantized DC coefficient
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
  int32_t hSampling[kMaxLogComponents] = {};
  int32_t vSampling[kMaxLogComponents] = {};
  int32_t widthInBlocks[kMaxLogComponents] = {};
  int32_t heightInBlocks[kMaxLogComponents] = {};
  // Each component's quantization step for coefficient k (natural order);
  // 0 where the frame did not say.
  uint16_t steps[kMaxLogComponents][64] = {};

  CarrierBlock *blocks = nullptr;
  int64_t blockCount = 0;
  int64_t blockCapacity = 0;
  BlockEdges *edges = nullptr;  // one for each block
  uint64_t *positions = nullptr;  // each block's carriers: bit k for coefficient k
  uint64_t *bits = nullptr;  // carrier k's low bit is bit k % 64 of word k / 64
  int64_t carrierCount = 0;
};

// No picture and no carriers; the room stays.
void EmptyCarrierLog(CarrierLog &log);

// Makes room for blocks blocks, unless an earlier decode left enough, and
// starts the log complete with no carriers. Returns false, the log without
// room and incomplete, when memory runs out.
bool MakeCarrierLogRoom(CarrierLog &log, int64_t blocks);

// The low bit of carrier k.
inline int CarrierBit(const CarrierLog &log, int64_t k) {
  return static_cast<int>((log.bits[k >> 6] >> (k & 63)) & 1);
}

void ReleaseCarrierLog(CarrierLog &log);

}  // namespace quarn
