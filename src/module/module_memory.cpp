#include "module/module_memory.h"

#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quarn {

namespace {
std::atomic<long> gFailingAllocation{0};
}  // namespace

long FailAllocationNumber(long k) { return gFailingAllocation.exchange(k); }

void *AllocateBytes(size_t n) {
  long k = gFailingAllocation.load();
  if (k > 0) {
    gFailingAllocation.store(k - 1);
    if (k == 1) return nullptr;
  }
  return std::malloc(n == 0 ? 1 : n);
}

void ReleaseBytes(void *p) { std::free(p); }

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
