#include "module/carrier_log.h"

#include <algorithm>
#include <cstdint>

#include "module/module_memory.h"

namespace quarn {

namespace {

void ReleaseRoom(CarrierLog &log) {
  ReleaseBytes(log.blocks);
  ReleaseBytes(log.edges);
  ReleaseBytes(log.bits);
  ReleaseBytes(log.positions);
  log.blocks = nullptr;
  log.edges = nullptr;
  log.bits = nullptr;
  log.positions = nullptr;
  log.blockCapacity = 0;
}

// count entries of each bytes, through AllocateArray: a count past a
// size_t, or entries whose bytes pass one (a hostile frame's blocks in the
// 32-bit library), fails as memory that runs out does.
void *AllocateEntries(int64_t count, size_t each) {
  const auto n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), SIZE_MAX));
  return AllocateArray(n, each);
}

}  // namespace

void EmptyCarrierLog(CarrierLog &log) {
  log.complete = false;
  log.blockCount = 0;
  log.carrierCount = 0;
  log.width = 0;
  log.height = 0;
}

bool MakeCarrierLogRoom(CarrierLog &log, int64_t blocks) {
  // The room of an earlier decode is kept, as the module keeps its buffers.
  if (blocks > log.blockCapacity) {
    ReleaseRoom(log);
    // At most 64 carriers per block: one word of bits each, and one more
    // so that appending may always write the word after the last.
    log.blocks = static_cast<CarrierBlock *>(AllocateEntries(blocks, sizeof(CarrierBlock)));
    log.bits = static_cast<uint64_t *>(AllocateEntries(blocks + 1, sizeof(uint64_t)));
    log.edges = static_cast<BlockEdges *>(AllocateEntries(blocks, sizeof(BlockEdges)));
    log.positions = static_cast<uint64_t *>(AllocateEntries(blocks, sizeof(uint64_t)));
    if (log.blocks == nullptr || log.bits == nullptr || log.edges == nullptr ||
        log.positions == nullptr) {
      ReleaseRoom(log);
      log.complete = false;
      return false;
    }
    log.blockCapacity = blocks;
  }
  // Appending keeps every bit from the count on zero.
  log.bits[0] = 0;
  log.complete = true;
  return true;
}

void ReleaseCarrierLog(CarrierLog &log) {
  ReleaseRoom(log);
  EmptyCarrierLog(log);
}

}  // namespace quarn
