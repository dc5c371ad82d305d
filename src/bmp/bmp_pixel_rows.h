// Row functions of the BMP marking and reading passes. A row is at most one
// logo cycle of pixel bytes, starting at byte 160 + 1024 j, so that byte i of
// a row carries logo bit i. The portable versions are the rule of record;
// the vector versions give the same bytes and sums.
#pragma once

#include <cstdint>

#include "cpu/cpu_features.h"

namespace quarn {

// Sets the low bit of pixels[i] to pattern[i] (each 0 or 1) for i < count and
// returns the sum of the marked bytes.
using MarkBmpRowFunction = uint32_t (*)(uint8_t *pixels, const uint8_t *pattern,
                                        int count);

// Adds the low bit of pixels[i] to ones[i] for i < count and returns the sum
// of the bytes. The caller keeps every ones[i] below 256.
using CountBmpRowFunction = uint32_t (*)(const uint8_t *pixels, uint8_t *ones,
                                         int count);

uint32_t MarkBmpRow_C(uint8_t *pixels, const uint8_t *pattern, int count);
uint32_t CountBmpRow_C(const uint8_t *pixels, uint8_t *ones, int count);

#ifdef QUARN_X86_SIMD
// Only for processors that have the instructions (DetectedCpuLevel).
uint32_t MarkBmpRow_SSE2(uint8_t *pixels, const uint8_t *pattern, int count);
uint32_t CountBmpRow_SSE2(const uint8_t *pixels, uint8_t *ones, int count);
uint32_t MarkBmpRow_AVX2(uint8_t *pixels, const uint8_t *pattern, int count);
uint32_t CountBmpRow_AVX2(const uint8_t *pixels, uint8_t *ones, int count);
#endif

// The versions of the row passes for a level.
MarkBmpRowFunction MarkBmpRowAtLevel(CpuLevel level);
CountBmpRowFunction CountBmpRowAtLevel(CpuLevel level);

}  // namespace quarn
