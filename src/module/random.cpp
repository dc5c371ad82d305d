/*
 * A thread's draws, noise included, advance one shared sequence.
 */
#include "module/random.h"

#include "module/watermark_module.h"

namespace quarn {

namespace {
thread_local uint32_t tRandomState = 1;
}

void SeedRandom(uint32_t seed) { tRandomState = seed; }

int DrawRandom() {
  tRandomState = tRandomState * 214013u + 2531011u;
  // From state 1 the next state is 2745024, which gives 41.
  return static_cast<int>((tRandomState >> 16) & 0x7FFF);
}

void FillWithNoise(uint8_t *bits) {
  for (int i = 0; i < kLogoBitCount; ++i) {
    bits[i] = static_cast<uint8_t>(DrawRandom() & 1);
  }
}

}  // namespace quarn
