// The one module-wide state of the library and its working buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seal/seal_keys.h"

namespace quarn {

constexpr int kLogoBitCount = 1024;   // 32 x 32, one byte per pixel
constexpr int kLogoSide = 32;
constexpr int kChainValueCount = 5;
// 720 x 576 x 3: both working buffers start large enough for a PAL frame.
constexpr int32_t kInitialBufferCapacity = 1244160;

// A heap buffer owned by the module; it grows on demand and never shrinks.
struct ByteBuffer {
  uint8_t *data = nullptr;
  int32_t capacity = 0;
};

struct WatermarkModule {
  uint8_t LogoBits[kLogoBitCount] = {};
  uint8_t WorkingBits[kLogoBitCount] = {};
  uint8_t ResultBits[kLogoBitCount] = {};
  int32_t ChainValues[kChainValueCount] = {};
  int32_t RotationOffset = 0;
  ByteBuffer FrameBuffer;
  ByteBuffer StreamBuffer;
  // Set by the host; without a signing key stills are written unsealed.
  SealKeys Seal;
};

// Why a module could not start, so a tool can name the cause.
enum class StartupStatus {
  Ok,
  OutOfMemory,
  LogoUnreadable,  // missing, a folder, or a read failed
  LogoTooShort,    // fewer than 2102 bytes
  LogoNotEightBit, // bit count field other than 8
};

// Allocates both buffers, reads the logo at logoPath and clears WorkingBits.
// On failure the buffers are released again. The generator is not seeded
// here: that belongs to the loading thread (see library_lifecycle.cpp).
StartupStatus StartModule(WatermarkModule &module, const char *logoPath);

// Frees both buffers and wipes the seal keys; safe on a module that never
// started.
void StopModule(WatermarkModule &module);

// Makes buffer hold at least n bytes. Contents are not kept. The new block
// is allocated before the old one is released, so a failure leaves the
// buffer and its capacity as they were.
bool GrowBuffer(ByteBuffer &buffer, int32_t n);

// Grows to at least n bytes keeping the first `keep` bytes.
bool GrowBufferKeeping(ByteBuffer &buffer, int32_t n, int32_t keep);

// The engine's single allocation point, so that tests can fail allocations.
void *AllocateBytes(size_t n);
void ReleaseBytes(void *p);

// Test seam: when set, the allocation with this 1-based number (counting
// from the moment it is set) fails. 0 turns failure injection off. Returns
// what was left of the previous count: 0 when that failure happened.
long FailAllocationNumber(long k);

}  // namespace quarn
