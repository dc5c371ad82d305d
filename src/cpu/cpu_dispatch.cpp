/*
 * Picks a complete set of functions for one CPU level and fixes the process-wide choice during
 * static initialization.
 */
#include "cpu/cpu_dispatch.h"

#include <cstdlib>

namespace quarn {

CpuDispatch DispatchAtLevel(CpuLevel level) {
  switch (level) {
#ifdef QUARN_X86_SIMD
    case CpuLevel::Bmi2:
#ifdef QUARN_X86_BMI2
      // Differs from the AVX2 row only in the two carrier-log entries, PackCarriers and
      // CountLogAndInverseDct.
      return {level, Yuy2ToBgrRow_AVX2, MarkBmpRow_AVX2, CountBmpRow_AVX2,
              CarrierMask_AVX2, PackCarriers_BMI2,
              CountLogAndInverseDct_BMI2, EmbedInBlock_AVX2};
#else
      return DispatchAtLevel(CpuLevel::Avx2);  // a 32-bit build has no BMI2 level
#endif
    case CpuLevel::Avx2:
      return {level, Yuy2ToBgrRow_AVX2, MarkBmpRow_AVX2, CountBmpRow_AVX2,
              CarrierMask_AVX2, PackCarriers_AVX2,
              CountLogAndInverseDct_AVX2, EmbedInBlock_AVX2};
    case CpuLevel::Sse2:
      return {level, Yuy2ToBgrRow_SSE2, MarkBmpRow_SSE2, CountBmpRow_SSE2,
              CarrierMask_SSE2, PackCarriers_SSE2,
              CountLogAndInverseDct_SSE2, EmbedInBlock_SSE2};
#endif
    // Without QUARN_X86_SIMD every level ends here, and the table then reports Portable whatever
    // was asked.
    default:
      return {CpuLevel::Portable, Yuy2ToBgrRow_C, MarkBmpRow_C, CountBmpRow_C,
              CarrierMask_C, PackCarriers_C,
              CountLogAndInverseDct_C, EmbedInBlock_C};
  }
}

// Static initializers in other files must not call through this table, as its pointers may still
// be null then.
const CpuDispatch gCpuDispatch = DispatchAtLevel(
    RequestedCpuLevel(std::getenv("QUARN_CPU"), DetectedCpuLevel()));

}  // namespace quarn
