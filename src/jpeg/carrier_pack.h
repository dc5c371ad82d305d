// A block's carriers packed in their order for the carrier log: their low
// bits, how many, and where a re-encode may have added or taken one. The
// portable version is the rule of record; the others give the same packs.
#pragma once

#include <cstdint>

#include "jpeg/carrier_mask.h"
#include "module/carrier_log.h"

namespace quarn {

// One block's carriers in their order (bit 0 the first): their low bits and
// edges, how many, and where they stand in the block.
struct BlockCarriers {
  uint64_t bits = 0;
  BlockEdges edges{0, 0};
  uint64_t positions = 0;  // bit k set when coefficient k (natural order) is a carrier
  int count = 0;
  JCOEF dc = 0;  // the block's quantized DC: its mean brightness
};

using CarrierPackFunction = BlockCarriers (*)(const JCOEF *block);

// The carrier positions that a short comes just before. The gaps between
// carriers are the runs of ones of ~carriers, and the shorts lie in them:
// adding the shorts carries out of each run that holds one into the carrier
// that ends it, and out of the word from the run after the last carrier,
// which sets afterLast.
inline uint64_t CarriersAfterShorts(uint64_t carriers, uint64_t shorts, bool &afterLast) {
  uint64_t ended = 0;
  afterLast = __builtin_add_overflow(~carriers, shorts, &ended);
  return ended & carriers;
}

// Where a short after the last of count carriers goes: bit count, which a
// block of 64 carriers does not have.
inline uint64_t AfterLastBit(bool afterLast, int count) {
  return static_cast<uint64_t>(afterLast) << (count & 63);
}

// Packs one carrier at a time from a block's masks.
inline BlockCarriers PackCarriersFromMasks(const JCOEF *block, CarrierMasks masks) {
  bool afterLast = false;
  const uint64_t shortBefore = CarriersAfterShorts(masks.carriers, masks.shorts, afterLast);
  BlockCarriers packed;
  for (uint64_t left = masks.carriers; left != 0; left &= left - 1) {
    const int position = __builtin_ctzll(left);
    const JCOEF value = block[position];
    packed.bits |= static_cast<uint64_t>(value & 1) << packed.count;
    packed.edges.lowest |= static_cast<uint64_t>(value == 4 || value == -4) << packed.count;
    packed.edges.shortBefore |= ((shortBefore >> position) & 1) << packed.count;
    ++packed.count;
  }
  packed.edges.shortBefore |= AfterLastBit(afterLast, packed.count);
  packed.positions = masks.carriers;
  packed.dc = block[0];
  return packed;
}

// The rule of record: the walk over CarrierMasks_C. The SSE2 and AVX2
// levels walk their own masks (CarrierPackAtLevel).
BlockCarriers PackCarriers_C(const JCOEF *block);

// The version of the pack for a level.
CarrierPackFunction CarrierPackAtLevel(CpuLevel level);

#ifdef QUARN_X86_BMI2
// With AVX2 masks of the carriers, their low bits and edges, each packed
// at once by PEXT.
BlockCarriers PackCarriers_BMI2(const JCOEF *block);
#endif

}  // namespace quarn
