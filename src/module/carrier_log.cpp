#include "module/carrier_log.h"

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
    log.blocks = static_cast<CarrierBlock *>(
        AllocateBytes(static_cast<size_t>(blocks) * sizeof(CarrierBlock)));
    log.bits = static_cast<uint64_t *>(
        AllocateBytes(static_cast<size_t>(blocks + 1) * sizeof(uint64_t)));
    log.edges = static_cast<BlockEdges *>(
        AllocateBytes(static_cast<size_t>(blocks) * sizeof(BlockEdges)));
    log.positions = static_cast<uint64_t *>(
        AllocateBytes(static_cast<size_t>(blocks) * sizeof(uint64_t)));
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
