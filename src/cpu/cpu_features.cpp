#include "cpu/cpu_features.h"

#include <cstring>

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

CpuLevel Probe() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (d & bit_SSE2) == 0) {
    return CpuLevel::Portable;
  }
  // AVX2 needs the instructions and a system that saves xmm and ymm state.
  const bool osSavesYmm = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0 &&
                          (SavedRegisterState() & 0x6) == 0x6;
  if (osSavesYmm && __get_cpuid_count(7, 0, &a, &b, &c, &d) &&
      (b & bit_AVX2) != 0) {
    return CpuLevel::Avx2;
  }
  return CpuLevel::Sse2;
}
#else
CpuLevel Probe() { return CpuLevel::Portable; }
#endif

constexpr CpuLevel kLevels[] = {CpuLevel::Portable, CpuLevel::Sse2,
                                CpuLevel::Avx2};

}  // namespace

CpuLevel DetectedCpuLevel() {
  static const CpuLevel level = Probe();
  return level;
}

CpuLevel RequestedCpuLevel(const char *request, CpuLevel detected) {
  if (request == nullptr) return detected;
  for (CpuLevel level : kLevels) {
    if (std::strcmp(request, CpuLevelName(level)) == 0) {
      return level < detected ? level : detected;
    }
  }
  return detected;
}

const char *CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::Portable: return "portable";
    case CpuLevel::Sse2: return "sse2";
    case CpuLevel::Avx2: return "avx2";
  }
  return "portable";
}

}  // namespace quarn
