#include "jpeg/progress_monitor.h"

#include "jpeg/codec_error.h"

namespace quarn {

namespace {

bool IsRestartMarker(int code) { return code >= JPEG_RST0 && code < JPEG_RST0 + 8; }

// The input controller decodes rows of the current scan until its last one,
// then goes back to reading markers.
bool RowsOfScanRemain(j_decompress_ptr cinfo) {
  return cinfo->inputctl->consume_input == cinfo->coef->consume_data;
}

int64_t BlocksPerRow(jpeg_component_info *const *components, int count) {
  int64_t blocks = 0;
  for (int i = 0; i < count; ++i) {
    blocks += int64_t{components[i]->width_in_blocks} * components[i]->v_samp_factor;
  }
  return blocks;
}

// The blocks of the row the codec is about to take on: a row of the scan
// being read, or a row of every component handed out (for a single scan,
// decoded in the same step).
int64_t BlocksOfNextRow(j_decompress_ptr cinfo) {
  if (cinfo->global_state == DSTATE_RAW_OK) {
    jpeg_component_info *all[MAX_COMPONENTS];
    for (int ci = 0; ci < cinfo->num_components; ++ci) all[ci] = &cinfo->comp_info[ci];
    return BlocksPerRow(all, cinfo->num_components);
  }
  return RowsOfScanRemain(cinfo) ? BlocksPerRow(cinfo->cur_comp_info, cinfo->comps_in_scan)
                                 : 0;
}

}  // namespace

void AttachProgressMonitor(DecoderContext &context, int32_t length) {
  context.progress = {};
  context.progress.progress_monitor = WatchDecodeProgress;
  context.codec.progress = &context.progress;
  context.streamLength = length;
  context.blocksTouched = 0;
}

void WatchDecodeProgress(j_common_ptr common) {
  auto cinfo = reinterpret_cast<j_decompress_ptr>(common);
  DecoderContext &context = DecoderOf(cinfo);
  if (cinfo->input_scan_number > kMaxScans) JumpToRecovery(common, kTooManyScans);
  context.blocksTouched += BlocksOfNextRow(cinfo);
  const int64_t handedOver = context.streamLength - context.InputLeft;
  if (context.blocksTouched > BlockBudget(handedOver)) {
    JumpToRecovery(common, kTooMuchWork);
  }
  if (cinfo->arith_code && cinfo->unread_marker != 0 &&
      !IsRestartMarker(cinfo->unread_marker) && RowsOfScanRemain(cinfo)) {
    WARNMS(cinfo, JWRN_HIT_MARKER);
  }
}

}  // namespace quarn
