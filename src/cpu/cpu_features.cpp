/*
 * Works out how far the fast paths may go on this machine. CPUID and XGETBV give the highest
 * level, which is kept after the first call, and a requested name can lower it but not raise it.
 * ChooseCpuLevel joins the two and stores the result in gCpuLevel, a plain global without
 * synchronization, so it must finish before other threads read it.
 */
#include "cpu/cpu_features.h"

#include <cstdlib>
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
  // XGETBV faults unless the system has set OSXSAVE, so Probe tests that bit before it calls this.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

#ifdef QUARN_X86_BMI2
// AMD and Hygon processors before family 19h have PEXT in microcode.
bool PextIsSlow() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return true;
  char vendor[12];
  // CPUID leaf 0 spells the vendor in EBX, EDX, ECX order, hence b, d, c.
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  const bool amd = std::memcmp(vendor, "AuthenticAMD", 12) == 0 ||
                   std::memcmp(vendor, "HygonGenuine", 12) == 0;
  if (!amd) return false;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return true;
  const unsigned base = (a >> 8) & 0xF;
  // The extended family is added only when the base is 15: 0xF + 0xA gives 0x19, which is not
  // below the limit, so PEXT counts as fast.
  const unsigned family = base == 0xF ? base + ((a >> 20) & 0xFF) : base;
  return family < 0x19;
}
#endif

CpuLevel Probe() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (d & bit_SSE2) == 0) {
    return CpuLevel::Portable;
  }
  // Kept because the leaf 7 query overwrites c, and POPCNT is tested after it.
  const unsigned features = c;
  // AVX2 needs the instructions and a system that saves xmm and ymm state.
  const bool osSavesYmm = (features & bit_OSXSAVE) != 0 && (features & bit_AVX) != 0 &&
                          (SavedRegisterState() & 0x6) == 0x6;
  if (!osSavesYmm || !__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & bit_AVX2) == 0) {
    return CpuLevel::Sse2;
  }
#ifdef QUARN_X86_BMI2
  if ((b & bit_BMI2) != 0 && (features & bit_POPCNT) != 0 && !PextIsSlow()) {
    return CpuLevel::Bmi2;
  }
#endif
  return CpuLevel::Avx2;
}
#else
CpuLevel Probe() { return CpuLevel::Portable; }
#endif

constexpr CpuLevel kLevels[] = {CpuLevel::Portable, CpuLevel::Sse2, CpuLevel::Avx2,
                                CpuLevel::Bmi2};

}  // namespace

CpuLevel DetectedCpuLevel() {
  static const CpuLevel level = Probe();
  return level;
}

CpuLevel RequestedCpuLevel(const char *request, CpuLevel detected) {
  if (request == nullptr) return detected;
  for (CpuLevel level : kLevels) {
    if (std::strcmp(request, CpuLevelName(level)) == 0) {
      // The enum's order makes this the cap: "bmi2" on an Sse2 machine gives Sse2.
      return level < detected ? level : detected;
    }
  }
  return detected;
}

CpuLevel gCpuLevel = CpuLevel::Portable;

void ChooseCpuLevel() {
  gCpuLevel = RequestedCpuLevel(std::getenv("QUARN_CPU"), DetectedCpuLevel());
}

const char *CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::Portable: return "portable";
    case CpuLevel::Sse2: return "sse2";
    case CpuLevel::Avx2: return "avx2";
    case CpuLevel::Bmi2: return "bmi2";
  }
  return "portable";
}

}  // namespace quarn
