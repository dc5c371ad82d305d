/*
 * Packs a block's carriers, or packs them and hands the pack on to be counted and logged, with one
 * instantiation for each mask function below BMI2. The two selectors list packs and hooks in the
 * same level order, so a level's hook packs by the same masks as its pack function.
 */
#include "jpeg/carrier_pack.h"

#include "jpeg/coefficient_hooks.h"

namespace quarn {

namespace {

// Below the BMI2 level a pack is the portable walk over a level's masks: its
// versions are these, one for each mask.
template <CarrierMasksFunction Masks>
BlockCarriers PackFromMasks(const JCOEF *block) {
  // Coefficients 5, 3, -4 and then zeros give carriers 0b101 and shorts 0b010, and pack to bits
  // 0b01, lowest 0b10 and shortBefore 0b10 with count 2: the 3 stands just before the second
  // carrier.
  return PackCarriersFromMasks(block, Masks(block));
}

// The mask function is a template argument, not a pointer read at run time, so each instantiation
// has the plain signature that the codec's inverse_DCT slot takes.
template <CarrierMasksFunction Masks>
void CountAndLogFromMasks(j_decompress_ptr cinfo, jpeg_component_info *component,
                          JCOEFPTR block, JSAMPARRAY outputRows, JDIMENSION outputColumn) {
  CountAndLogPacked(cinfo, *component, PackFromMasks<Masks>(block), outputRows, outputColumn);
}

}  // namespace

BlockCarriers PackCarriers_C(const JCOEF *block) {
  return PackFromMasks<CarrierMasks_C>(block);
}

void CountAndLogHook_C(j_decompress_ptr cinfo, jpeg_component_info *component,
                       JCOEFPTR block, JSAMPARRAY outputRows, JDIMENSION outputColumn) {
  CountAndLogFromMasks<CarrierMasks_C>(cinfo, component, block, outputRows, outputColumn);
}

CarrierPackFunction CarrierPackAtLevel(CpuLevel level) {
#if defined(QUARN_X86_BMI2)
  static constexpr CarrierPackFunction kVersions[] = {
      PackCarriers_C, PackFromMasks<CarrierMasks_SSE2>, PackFromMasks<CarrierMasks_AVX2>,
      PackCarriers_BMI2};
#elif defined(QUARN_X86_SIMD)
  static constexpr CarrierPackFunction kVersions[] = {
      PackCarriers_C, PackFromMasks<CarrierMasks_SSE2>, PackFromMasks<CarrierMasks_AVX2>};
#else
  static constexpr CarrierPackFunction kVersions[] = {PackCarriers_C};
#endif
  return VersionAtLevel(level, kVersions);
}

inverse_DCT_method_ptr CountAndLogHookAtLevel(CpuLevel level) {
#if defined(QUARN_X86_BMI2)
  static constexpr inverse_DCT_method_ptr kVersions[] = {
      CountAndLogHook_C, CountAndLogFromMasks<CarrierMasks_SSE2>,
      CountAndLogFromMasks<CarrierMasks_AVX2>, CountAndLogHook_BMI2};
#elif defined(QUARN_X86_SIMD)
  static constexpr inverse_DCT_method_ptr kVersions[] = {
      CountAndLogHook_C, CountAndLogFromMasks<CarrierMasks_SSE2>,
      CountAndLogFromMasks<CarrierMasks_AVX2>};
#else
  static constexpr inverse_DCT_method_ptr kVersions[] = {CountAndLogHook_C};
#endif
  return VersionAtLevel(level, kVersions);
}

}  // namespace quarn
