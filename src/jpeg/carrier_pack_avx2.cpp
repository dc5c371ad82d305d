// The carrier pack from the AVX2 masks, one carrier at a time, and the log's
// coefficient hook with it inlined.
#include "jpeg/carrier_pack.h"

#ifdef QUARN_X86_SIMD
#include "jpeg/coefficient_hooks.h"

namespace quarn {

BlockCarriers PackCarriers_AVX2(const JCOEF *block) {
  return PackCarriersFromMasks(block, CarrierMasks_AVX2(block));
}

void CountAndLogHook_AVX2(j_decompress_ptr cinfo, jpeg_component_info *component,
                          JCOEFPTR block, JSAMPARRAY outputRows, JDIMENSION outputColumn) {
  CountAndLogPacked(cinfo, *component, PackCarriersFromMasks(block, CarrierMasks_AVX2(block)),
                    outputRows, outputColumn);
}

}  // namespace quarn

#endif
