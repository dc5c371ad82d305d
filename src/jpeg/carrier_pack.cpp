#include "jpeg/carrier_pack.h"

#include "jpeg/coefficient_hooks.h"

namespace quarn {

BlockCarriers PackCarriers_C(const JCOEF *block) {
  return PackCarriersFromMasks(block, CarrierMasks_C(block));
}

void CountAndLogHook_C(j_decompress_ptr cinfo, jpeg_component_info *component,
                       JCOEFPTR block, JSAMPARRAY outputRows, JDIMENSION outputColumn) {
  CountAndLogPacked(cinfo, *component, PackCarriersFromMasks(block, CarrierMasks_C(block)),
                    outputRows, outputColumn);
}

CarrierPackFunction CarrierPackAtLevel(CpuLevel level) {
#if defined(QUARN_X86_BMI2)
  static constexpr CarrierPackFunction kVersions[] = {PackCarriers_C, PackCarriers_SSE2,
                                                      PackCarriers_AVX2, PackCarriers_BMI2};
#elif defined(QUARN_X86_SIMD)
  static constexpr CarrierPackFunction kVersions[] = {PackCarriers_C, PackCarriers_SSE2,
                                                      PackCarriers_AVX2};
#else
  static constexpr CarrierPackFunction kVersions[] = {PackCarriers_C};
#endif
  return VersionAtLevel(level, kVersions);
}

}  // namespace quarn
