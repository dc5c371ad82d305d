#include "module/module_memory.h"

#include <sodium.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quarn {

namespace {

std::atomic<long> gFailingAllocation{0};

// The open budget of the thread, the outermost when budgets nest.
thread_local AllocationBudget *gOpenBudget = nullptr;
std::atomic<uint64_t> gBudgetSerial{0};

// Stands before each block, so that a release knows what to give back and
// to which budget; its size keeps the block aligned as malloc's are.
struct alignas(std::max_align_t) BlockHeader {
  size_t bytes;
  uint64_t budget;  // the serial of the budget charged, 0 for none
};

}  // namespace

long FailAllocationNumber(long k) { return gFailingAllocation.exchange(k); }

AllocationBudget::AllocationBudget(size_t bound)
    : outer_(gOpenBudget), bound_(bound), serial_(++gBudgetSerial) {
  if (outer_ == nullptr) gOpenBudget = this;
}

AllocationBudget::~AllocationBudget() {
  if (outer_ == nullptr) gOpenBudget = nullptr;
}

size_t AllocationBudget::Peak() const { return outer_ != nullptr ? outer_->Peak() : peak_; }

bool AllocationBudget::Failed() const {
  return outer_ != nullptr ? outer_->Failed() : failed_;
}

bool AllocationBudget::Charge(size_t n) {
  if (n > bound_ - charged_) return false;
  charged_ += n;
  if (charged_ > peak_) peak_ = charged_;
  return true;
}

void AllocationBudget::Refund(size_t n) { charged_ -= n; }

void *AllocateBytes(size_t n) {
  AllocationBudget *budget = gOpenBudget;
  void *block = nullptr;
  long k = gFailingAllocation.load();
  if (k > 0) gFailingAllocation.store(k - 1);
  if (k != 1 && n <= SIZE_MAX - sizeof(BlockHeader) &&
      (budget == nullptr || budget->Charge(n))) {
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + n));
    if (header != nullptr) {
      header->bytes = n;
      header->budget = budget != nullptr ? budget->serial_ : 0;
      block = header + 1;
    } else if (budget != nullptr) {
      budget->Refund(n);
    }
  }
  if (block == nullptr && budget != nullptr) budget->failed_ = true;
  return block;
}

void ReleaseBytes(void *p) {
  if (p == nullptr) return;
  BlockHeader *header = static_cast<BlockHeader *>(p) - 1;
  AllocationBudget *budget = gOpenBudget;
  if (budget != nullptr && header->budget == budget->serial_) budget->Refund(header->bytes);
  std::free(header);
}

void *AllocateArray(size_t count, size_t each) {
  // A product past the range asks for more than any block can hold, so it
  // fails where every other failure does.
  return AllocateBytes(each != 0 && count > SIZE_MAX / each ? SIZE_MAX : count * each);
}

bool GrowBuffer(ByteBuffer &buffer, int32_t n) {
  return GrowBufferKeeping(buffer, n, 0);
}

bool GrowBufferKeeping(ByteBuffer &buffer, int32_t n, int32_t keep) {
  if (n <= buffer.capacity) return true;
  auto *grown = static_cast<uint8_t *>(AllocateBytes(static_cast<size_t>(n)));
  if (grown == nullptr) return false;
  if (keep > 0) std::memcpy(grown, buffer.data, static_cast<size_t>(keep));
  ReleaseBytes(buffer.data);
  buffer.data = grown;
  buffer.capacity = n;
  return true;
}

void *AllocateSecretBytes(size_t n) {
  if (sodium_init() < 0) return nullptr;
  void *secret = sodium_malloc(n);
  if (secret == nullptr) return nullptr;
  // sodium_malloc locks the pages where the system allows it; make sure.
  if (sodium_mlock(secret, n) != 0) {
    sodium_free(secret);
    return nullptr;
  }
  return secret;
}

void ReleaseSecretBytes(void *p) {
  if (p != nullptr) sodium_free(p);
}

}  // namespace quarn
