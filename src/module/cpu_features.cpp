#include "module/cpu_features.h"

#ifdef QUARN_X86_SIMD
#include <cpuid.h>
#endif

namespace quarn {

namespace {

#ifdef QUARN_X86_SIMD
// The register state the system saves on a switch (XCR0).
unsigned SavedRegisterState() {
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

CpuFeatures Probe() {
  CpuFeatures features;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return features;
  features.sse2 = (d & bit_SSE2) != 0;
  // AVX2 needs the instructions and a system that saves xmm and ymm state.
  const bool osSavesYmm = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0 &&
                          (SavedRegisterState() & 0x6) == 0x6;
  if (osSavesYmm && __get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    features.avx2 = (b & bit_AVX2) != 0;
  }
  return features;
}
#else
CpuFeatures Probe() { return CpuFeatures{}; }
#endif

}  // namespace

const CpuFeatures &DetectedCpuFeatures() {
  static const CpuFeatures features = Probe();
  return features;
}

}  // namespace quarn
