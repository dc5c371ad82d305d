// The engine's memory: every allocation goes through one point, so that
// tests can fail any of them, a budget can bound a piece of work, and a
// secret gets memory of its own.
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

// The engine's single allocation point, so that tests can fail allocations
// and a budget can refuse them. Null when memory runs out, when an open
// budget would be exceeded, or for a size no block can have.
void *AllocateBytes(size_t n);
void ReleaseBytes(void *p);

// count elements of each bytes: null, as for AllocateBytes, also where the
// product does not fit a size_t (a picture's blocks times an entry's size
// can pass 4 GiB on a 32-bit system).
void *AllocateArray(size_t count, size_t each);

// Test seam: when set, the allocation with this 1-based number (counting
// from the moment it is set) fails. 0 turns failure injection off. Returns
// what was left of the previous count: 0 when that failure happened.
long FailAllocationNumber(long k);

// A bound on the memory of one piece of work that a foreign file can make
// large (a tamper map: its carrier log, grid and working arrays). While the
// budget is open, every AllocateBytes on its thread is charged the bytes it
// asks for, and releasing such a block on that thread, before the budget
// closes, gives them back; an allocation that would take the charge past
// the bound fails as one that finds no memory does, before anything is
// asked of the system. A budget opened while another is open on the same
// thread joins that one: the outer bound holds.
class AllocationBudget {
 public:
  explicit AllocationBudget(size_t bound);
  ~AllocationBudget();
  AllocationBudget(const AllocationBudget &) = delete;
  AllocationBudget &operator=(const AllocationBudget &) = delete;

  // The most bytes charged at once so far, and whether any allocation on
  // the thread failed while it was open, for the bound or for any other
  // reason (the outer budget's, when joined).
  size_t Peak() const;
  bool Failed() const;

 private:
  friend void *AllocateBytes(size_t n);
  friend void ReleaseBytes(void *p);
  bool Charge(size_t n);
  void Refund(size_t n);

  AllocationBudget *outer_;
  size_t bound_;
  size_t charged_ = 0;
  size_t peak_ = 0;
  bool failed_ = false;
  uint64_t serial_;  // tells this budget's blocks from those of earlier ones
};

// Memory for a secret: locked out of swap and fenced by guard pages, or null
// when the system gives no locked memory (a secret that could be swapped out
// is not kept). ReleaseSecretBytes wipes it before it gives the pages back;
// null is allowed.
void *AllocateSecretBytes(size_t n);
void ReleaseSecretBytes(void *p);

}  // namespace quarn
