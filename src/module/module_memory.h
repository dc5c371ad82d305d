// The engine's memory: every allocation goes through one point, so that
// tests can fail any of them, and a secret gets memory of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

// A heap buffer owned by the module; it grows on demand and never shrinks.
struct ByteBuffer {
  uint8_t *data = nullptr;
  int32_t capacity = 0;
};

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

// Memory for a secret: locked out of swap and fenced by guard pages, or null
// when the system gives no locked memory (a secret that could be swapped out
// is not kept). ReleaseSecretBytes wipes it before it gives the pages back;
// null is allowed.
void *AllocateSecretBytes(size_t n);
void ReleaseSecretBytes(void *p);

}  // namespace quarn
