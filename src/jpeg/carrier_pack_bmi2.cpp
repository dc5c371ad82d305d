// The carrier pack without a loop over the carriers: four AVX2 masks in
// coefficient order, each compressed to carrier order by one PEXT; and the
// log's coefficient hook with it inlined.
#include "jpeg/carrier_pack.h"

#ifdef QUARN_X86_BMI2
#include "jpeg/carrier_lanes_avx2.h"
#include "jpeg/coefficient_hooks.h"

namespace quarn {

namespace {

QUARN_BMI2 inline BlockCarriers Pack(const JCOEF *block) {
  uint64_t carriers = 0, shorts = 0, fours = 0, odd = 0;
  for (int k = 0; k < DCTSIZE2; k += 32) {
    const __m256i low = LoadCoefficients(block + k), high = LoadCoefficients(block + k + 16);
    carriers |= LaneBits32(CarrierLanes(low), CarrierLanes(high)) << k;
    shorts |= LaneBits32(MagnitudeLanes(low, 3), MagnitudeLanes(high, 3)) << k;
    fours |= LaneBits32(MagnitudeLanes(low, 4), MagnitudeLanes(high, 4)) << k;
    // The low bit moved to the sign, which the pack and movemask keep.
    odd |= LaneBits32(_mm256_slli_epi16(low, 15), _mm256_slli_epi16(high, 15)) << k;
  }
  bool afterLast = false;
  const uint64_t shortBefore = CarriersAfterShorts(carriers, shorts, afterLast);
  BlockCarriers packed;
  packed.count = __builtin_popcountll(carriers);
  packed.positions = carriers;
  packed.dc = block[0];
  packed.bits = _pext_u64(odd, carriers);
  packed.edges.lowest = _pext_u64(fours, carriers);
  packed.edges.shortBefore = _pext_u64(shortBefore, carriers) | AfterLastBit(afterLast, packed.count);
  return packed;
}

}  // namespace

QUARN_BMI2 BlockCarriers PackCarriers_BMI2(const JCOEF *block) { return Pack(block); }

QUARN_BMI2 void CountAndLogHook_BMI2(j_decompress_ptr cinfo, jpeg_component_info *component,
                                          JCOEFPTR block, JSAMPARRAY outputRows,
                                          JDIMENSION outputColumn) {
  CountAndLogPacked(cinfo, *component, Pack(block), outputRows, outputColumn);
}

}  // namespace quarn

#endif
