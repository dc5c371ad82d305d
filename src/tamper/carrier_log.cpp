#include "tamper/carrier_log.h"

#include "module/watermark_module.h"

namespace quarn {

namespace {

void ReleaseRoom(CarrierLog &log) {
  ReleaseBytes(log.blocks);
  ReleaseBytes(log.bits);
  log.blocks = nullptr;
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
    if (log.blocks == nullptr || log.bits == nullptr) {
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

void LogBlockCarriers(CarrierLog &log, const jpeg_decompress_struct &codec,
                      const jpeg_component_info &component, const JCOEF *block,
                      uint64_t carriers, JSAMPARRAY outputRows,
                      JDIMENSION outputColumn) {
  const int ci = component.component_index;
  // The first block of a component in each iMCU row sits in its top block
  // row; the later ones are found by how far down their rows start.
  if (log.rowBase[ci] == nullptr || log.rowGroup[ci] != codec.output_iMCU_row) {
    log.rowGroup[ci] = codec.output_iMCU_row;
    log.rowBase[ci] = outputRows;
  }
  const int sizeShift = log.sizeShift[ci];
  const int64_t row = int64_t{codec.output_iMCU_row} * component.v_samp_factor +
                      ((outputRows - log.rowBase[ci]) >> sizeShift);
  const int64_t column = outputColumn >> sizeShift;
  if (log.blockCount == log.blockCapacity || row < 0 ||
      row >= log.heightInBlocks[ci] || column >= log.widthInBlocks[ci]) {
    log.complete = false;
    return;
  }
  // Blocks without carriers are listed too: where an edit took carriers
  // away, they are the place.
  uint64_t word = 0;
  int count = 0;
  for (; carriers != 0; carriers &= carriers - 1) {
    word |= static_cast<uint64_t>(block[__builtin_ctzll(carriers)] & 1) << count++;
  }
  const int64_t at = log.carrierCount;
  const int shift = static_cast<int>(at & 63);
  log.bits[at >> 6] |= word << shift;
  log.bits[(at >> 6) + 1] = shift != 0 ? word >> (64 - shift) : 0;
  log.carrierCount += count;
  log.blocks[log.blockCount++] = CarrierBlock{
      static_cast<uint16_t>(row), static_cast<uint16_t>(column),
      static_cast<uint8_t>(ci), static_cast<uint8_t>(count)};
}

void ReleaseCarrierLog(CarrierLog &log) {
  ReleaseRoom(log);
  EmptyCarrierLog(log);
}

}  // namespace quarn
