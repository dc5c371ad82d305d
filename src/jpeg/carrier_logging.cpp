/*
 * Sets up and closes the log that LogBlockCarriers fills block by block. PrepareCarrierLog copies
 * the picture's layout from the codec and points the context's cursor at the log's arrays. During
 * the decode only the cursor's counts advance, so the log's own counts are stale until
 * SyncCarrierLog runs. The logged votes are counted by StopCarrierLog if logging breaks off,
 * otherwise by FinishCarrierLog.
 */
#include "jpeg/carrier_logging.h"

#include "jpeg/logged_votes.h"

namespace quarn {

static_assert(kMaxLogComponents == MAX_COMPONENTS,
              "the log has room for every component the codec allows");

bool PrepareCarrierLog(DecoderContext &context, CarrierLog &log) {
  const jpeg_decompress_struct &codec = context.codec;
  LogCursor &at = context.logCursor;
  // Also drops the row bases of an earlier picture, from which new blocks would be placed wrongly.
  at = LogCursor{};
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
    // The table the frame's scans use, latched by now, or the one its
    // header names.
    const JQUANT_TBL *table = component.quant_table;
    if (table == nullptr && component.quant_tbl_no >= 0 &&
        component.quant_tbl_no < NUM_QUANT_TBLS) {
      table = codec.quant_tbl_ptrs[component.quant_tbl_no];
    }
    // A component without a table gets zero steps, not values left from an earlier picture.
    for (int k = 0; k < DCTSIZE2; ++k) log.steps[ci][k] = table != nullptr ? table->quantval[k] : 0;
    at.widthInBlocks[ci] = component.width_in_blocks;
    at.heightInBlocks[ci] = component.height_in_blocks;
    // Scaled sizes of this codec are powers of two: a shift finds a
    // block's place without a division.
    at.sizeShift[ci] = __builtin_ctz(static_cast<unsigned>(component.DCT_scaled_size));
    // Widened before multiplying. A 640x480 picture with 2x2 luma and two 1x1 chroma components
    // needs 80 x 60 + 2 x 40 x 30 = 7200 blocks.
    blocks += int64_t{log.widthInBlocks[ci]} * log.heightInBlocks[ci];
  }
  if (!MakeCarrierLogRoom(log, blocks)) return false;
  at.blocks = log.blocks;
  at.edges = log.edges;
  at.positions = log.positions;
  at.bits = log.bits;
  at.room = log.blockCapacity;
  return true;
}

void SyncCarrierLog(const LogCursor &cursor, CarrierLog &log) {
  log.blockCount = cursor.logged;
  log.carrierCount = cursor.carriers;
}

void FinishCarrierLog(DecoderContext &context) {
  CarrierLog &log = *context.carrierLog;
  SyncCarrierLog(context.logCursor, log);
  // After StopCarrierLog the log is incomplete and its votes are already in the table; counting
  // again would double them.
  if (log.complete) CountLoggedVotes(log, context.VoteTable, context.BitCursor);
}

void StopCarrierLog(DecoderContext &context) {
  CarrierLog &log = *context.carrierLog;
  SyncCarrierLog(context.logCursor, log);
  log.complete = false;
  // With no room, LogBlockCarriers refuses each later block, so the counts just synced stay final.
  context.logCursor.room = 0;
  CountLoggedVotes(log, context.VoteTable, context.BitCursor);
}

}  // namespace quarn
