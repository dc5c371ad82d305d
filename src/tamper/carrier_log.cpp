#include "tamper/carrier_log.h"

#include "module/watermark_module.h"

namespace quarn {

namespace {

void ReleaseRoom(CarrierLog &log) {
  ReleaseBytes(log.blocks);
  ReleaseBytes(log.edges);
  ReleaseBytes(log.bits);
  log.blocks = nullptr;
  log.edges = nullptr;
  log.bits = nullptr;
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

bool PrepareCarrierLog(CarrierLog &log, const jpeg_decompress_struct &codec) {
  EmptyCarrierLog(log);
  log.width = static_cast<int32_t>(codec.image_width);
  log.height = static_cast<int32_t>(codec.image_height);
  log.components = codec.num_components;
  log.maxHSampling = codec.max_h_samp_factor;
  log.maxVSampling = codec.max_v_samp_factor;
  int64_t blocks = 0;
  for (int ci = 0; ci < codec.num_components; ++ci) {
    const jpeg_component_info &component = codec.comp_info[ci];
    log.hSampling[ci] = component.h_samp_factor;
    log.vSampling[ci] = component.v_samp_factor;
    log.widthInBlocks[ci] = static_cast<int32_t>(component.width_in_blocks);
    log.heightInBlocks[ci] = static_cast<int32_t>(component.height_in_blocks);
    log.rowBase[ci] = nullptr;
    // Scaled sizes of this codec are powers of two: a shift finds a
    // block's place without a division.
    log.sizeShift[ci] = __builtin_ctz(static_cast<unsigned>(component.DCT_scaled_size));
    blocks += int64_t{log.widthInBlocks[ci]} * log.heightInBlocks[ci];
  }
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
    if (log.blocks == nullptr || log.bits == nullptr || log.edges == nullptr) {
      ReleaseRoom(log);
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
