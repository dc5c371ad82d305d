#include "jpeg/carrier_logging.h"

namespace quarn {

static_assert(kMaxLogComponents == MAX_COMPONENTS,
              "the log has room for every component the codec allows");

bool PrepareCarrierLog(DecoderContext &context, CarrierLog &log) {
  const jpeg_decompress_struct &codec = context.codec;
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
    for (int k = 0; k < DCTSIZE2; ++k) log.steps[ci][k] = table != nullptr ? table->quantval[k] : 0;
    context.logPlaces.rowBase[ci] = nullptr;
    // Scaled sizes of this codec are powers of two: a shift finds a
    // block's place without a division.
    context.logPlaces.sizeShift[ci] =
        __builtin_ctz(static_cast<unsigned>(component.DCT_scaled_size));
    blocks += int64_t{log.widthInBlocks[ci]} * log.heightInBlocks[ci];
  }
  return MakeCarrierLogRoom(log, blocks);
}

}  // namespace quarn
