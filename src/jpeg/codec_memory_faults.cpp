#include "jpeg/codec_memory_faults.h"

#include <atomic>

namespace quarn {

namespace {

std::atomic<long> gFailingCodecAllocation{0};

// The manager's own methods, kept in the context's permanent pool and
// reached through its client data.
struct CodecAllocators {
  decltype(jpeg_memory_mgr::alloc_small) allocSmall;
  decltype(jpeg_memory_mgr::alloc_large) allocLarge;
  decltype(jpeg_memory_mgr::alloc_sarray) allocSarray;
  decltype(jpeg_memory_mgr::alloc_barray) allocBarray;
  decltype(jpeg_memory_mgr::realize_virt_arrays) realizeVirtArrays;
};

// The manager's case numbers for a failed small and a failed large heap
// request, which every array allocation comes down to.
constexpr int kSmallRequestCase = 2;
constexpr int kLargeRequestCase = 4;

const CodecAllocators &AllocatorsOf(j_common_ptr cinfo) {
  return *static_cast<const CodecAllocators *>(cinfo->client_data);
}

// Counts one request; raises the codec's out-of-memory error when it is
// the one armed to fail.
void CountRequest(j_common_ptr cinfo, int memoryCase) {
  const long k = gFailingCodecAllocation.load();
  if (k <= 0) return;
  gFailingCodecAllocation.store(k - 1);
  if (k == 1) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, memoryCase);
}

void *AllocSmall(j_common_ptr cinfo, int pool, size_t size) {
  CountRequest(cinfo, kSmallRequestCase);
  return AllocatorsOf(cinfo).allocSmall(cinfo, pool, size);
}

void *AllocLarge(j_common_ptr cinfo, int pool, size_t size) {
  CountRequest(cinfo, kLargeRequestCase);
  return AllocatorsOf(cinfo).allocLarge(cinfo, pool, size);
}

JSAMPARRAY AllocSarray(j_common_ptr cinfo, int pool, JDIMENSION samplesPerRow,
                       JDIMENSION rows) {
  CountRequest(cinfo, kLargeRequestCase);
  return AllocatorsOf(cinfo).allocSarray(cinfo, pool, samplesPerRow, rows);
}

JBLOCKARRAY AllocBarray(j_common_ptr cinfo, int pool, JDIMENSION blocksPerRow,
                        JDIMENSION rows) {
  CountRequest(cinfo, kLargeRequestCase);
  return AllocatorsOf(cinfo).allocBarray(cinfo, pool, blocksPerRow, rows);
}

// The whole-picture arrays of a multi-scan stream are allocated here, by
// the manager itself, without passing through the methods above.
void RealizeVirtArrays(j_common_ptr cinfo) {
  CountRequest(cinfo, kLargeRequestCase);
  AllocatorsOf(cinfo).realizeVirtArrays(cinfo);
}

}  // namespace

long FailCodecAllocationNumber(long k) {
  return gFailingCodecAllocation.exchange(k);
}

void WatchCodecAllocations(j_common_ptr cinfo) {
  if (gFailingCodecAllocation.load() == 0) return;
  jpeg_memory_mgr &mem = *cinfo->mem;
  auto *kept = static_cast<CodecAllocators *>(
      (*mem.alloc_small)(cinfo, JPOOL_PERMANENT, sizeof(CodecAllocators)));
  *kept = {mem.alloc_small, mem.alloc_large, mem.alloc_sarray, mem.alloc_barray,
           mem.realize_virt_arrays};
  cinfo->client_data = kept;
  mem.alloc_small = AllocSmall;
  mem.alloc_large = AllocLarge;
  mem.alloc_sarray = AllocSarray;
  mem.alloc_barray = AllocBarray;
  mem.realize_virt_arrays = RealizeVirtArrays;
}

}  // namespace quarn
