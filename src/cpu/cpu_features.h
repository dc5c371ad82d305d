// What the processor can run, asked once, and the levels of fast paths the
// library carries for it.
#pragma once

// x86 builds carry SSE2 and AVX2 versions beside the portable ones; other
// targets use the portable ones only. A function of a vector file that uses
// the instructions carries its level's target attribute.
#if defined(__x86_64__) || defined(__i386__)
#define QUARN_X86_SIMD 1
#define QUARN_SSE2 __attribute__((target("sse2")))
#define QUARN_AVX2 __attribute__((target("avx2")))
#endif
// The BMI2 level adds PEXT and POPCNT to AVX2, in 64-bit builds only.
#if defined(__x86_64__)
#define QUARN_X86_BMI2 1
#define QUARN_BMI2 __attribute__((target("avx2,bmi2,popcnt")))
#endif

namespace quarn {

// Each level includes the ones below it.
enum class CpuLevel { Portable, Sse2, Avx2, Bmi2 };

// The highest level this processor and its system run: AVX2 needs the
// instructions and a system that saves the ymm registers; BMI2 a 64-bit
// build and a PEXT that runs in hardware (AMD's before family 19h run it
// in microcode, slower than the loop it replaces). Probed on first
// use and kept for the life of the process.
CpuLevel DetectedCpuLevel();

// The level that a QUARN_CPU value asks for ("portable", "sse2", "avx2" or
// "bmi2"), capped at detected. A null, empty or unknown value asks for
// detected.
CpuLevel RequestedCpuLevel(const char *request, CpuLevel detected);

// A short name for the level: "portable", "sse2", "avx2" or "bmi2".
const char *CpuLevelName(CpuLevel level);

// The level the fast paths run at. Each stage picks its own versions from
// it when its work starts (CarrierMaskAtLevel and the like). Portable until
// ChooseCpuLevel sets it: the library does when it attaches, and a program
// that drives the engine with a module of its own does when it starts.
extern CpuLevel gCpuLevel;

// Sets gCpuLevel to the level that the QUARN_CPU environment variable asks
// for, capped at DetectedCpuLevel().
void ChooseCpuLevel();

// A stage's version of a fast path at a level, from its versions by level
// (portable first, never null): a level past the last, or whose entry is
// null, runs the highest version below it.
template <typename Function, int N>
Function VersionAtLevel(CpuLevel level, const Function (&versions)[N]) {
  int i = static_cast<int>(level) < N ? static_cast<int>(level) : N - 1;
  while (versions[i] == nullptr) --i;
  return versions[i];
}

}  // namespace quarn
