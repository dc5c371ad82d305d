// Packed 4:2:2 (YUY2: Y0 Cb Y1 Cr) frames to 24-bit B, G, R frames.
#pragma once

#include <cstdint>

#include "cpu/cpu_features.h"

namespace quarn {

// Converts pixelCount pixels (a whole number of pixel pairs) of one run.
using Yuy2RowFunction = void (*)(const uint8_t *source, uint8_t *destination,
                                 int pixelCount);

// The rule of record; every faster row function must give the same bytes.
void Yuy2ToBgrRow_C(const uint8_t *source, uint8_t *destination,
                    int pixelCount);

#ifdef QUARN_X86_SIMD
// The same bytes a vector at a time; only for processors that have the
// instructions (DetectedCpuLevel).
void Yuy2ToBgrRow_SSE2(const uint8_t *source, uint8_t *destination,
                       int pixelCount);
void Yuy2ToBgrRow_AVX2(const uint8_t *source, uint8_t *destination,
                       int pixelCount);
#endif

// Rows kept in order. width must be even and positive, height positive.
// The version of the row conversion for a level.
Yuy2RowFunction Yuy2RowAtLevel(CpuLevel level);

void ConvertYuy2ToBgr(const uint8_t *source, uint8_t *destination, int width,
                      int height);

// Destination row i is the conversion of source row height - 1 - i.
void ConvertYuy2ToBgrFlipped(const uint8_t *source, uint8_t *destination,
                             int width, int height);

}  // namespace quarn
