// What the processor can run, asked once; the row-function dispatchers of
// the frame conversion and the BMP passes choose by it.
#pragma once

// x86 builds carry SSE2 and AVX2 row functions beside the portable ones;
// other targets use the portable ones only.
#if defined(__x86_64__) || defined(__i386__)
#define QUARN_X86_SIMD 1
#endif

namespace quarn {

struct CpuFeatures {
  bool sse2 = false;
  bool avx2 = false;  // the instructions and the system's saving of ymm state
};

// Probed on first use and kept for the life of the process.
const CpuFeatures &DetectedCpuFeatures();

}  // namespace quarn
