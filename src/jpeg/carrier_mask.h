// The carriers of a quantized block as one 64-bit mask, so that the hooks
// touch only the few coefficients that carry a bit. The portable version is
// the rule of record; the vector versions give the same masks.
#pragma once

#include <cstdint>

#include "jpeg/codec_headers.h"
#include "cpu/cpu_features.h"

namespace quarn {

// Bit k is set when coefficient k of the block (natural order) is a carrier.
using CarrierMaskFunction = uint64_t (*)(const JCOEF *block);

// With the carriers, the coefficients one step short of a carrier, 3 or -3,
// in one pass: the carrier log keeps where a re-encode may have taken a
// carrier away.
struct CarrierMasks {
  uint64_t carriers;
  uint64_t shorts;
};
using CarrierMasksFunction = CarrierMasks (*)(const JCOEF *block);

uint64_t CarrierMask_C(const JCOEF *block);
CarrierMasks CarrierMasks_C(const JCOEF *block);

#ifdef QUARN_X86_SIMD
// Only for processors that have the instructions (DetectedCpuLevel).
uint64_t CarrierMask_SSE2(const JCOEF *block);
uint64_t CarrierMask_AVX2(const JCOEF *block);
CarrierMasks CarrierMasks_SSE2(const JCOEF *block);
CarrierMasks CarrierMasks_AVX2(const JCOEF *block);
#endif

// The version of the mask for a level.
CarrierMaskFunction CarrierMaskAtLevel(CpuLevel level);

}  // namespace quarn
