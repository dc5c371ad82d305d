// The runtime's standard linear congruential generator, one state per thread.
#pragma once

#include <cstdint>

namespace quarn {

// Seeds the calling thread's state; every thread starts at 1.
void SeedRandom(uint32_t seed);

// Advances the calling thread's state by s * 214013 + 2531011 and returns
// bits 16..30 of the new state, 0..32767.
int DrawRandom();

// Fills 1024 bytes with the low bits of 1024 draws: the noise that replaces
// the bits of a still judged altered.
void FillWithNoise(uint8_t *bits);

}  // namespace quarn
