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

}  // namespace

void AttachProgressMonitor(DecoderContext &context) {
  context.progress = {};
  context.progress.progress_monitor = WatchDecodeProgress;
  context.codec.progress = &context.progress;
}

void WatchDecodeProgress(j_common_ptr common) {
  auto cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->input_scan_number > kMaxScans) JumpToRecovery(common, kTooManyScans);
  if (cinfo->arith_code && cinfo->unread_marker != 0 &&
      !IsRestartMarker(cinfo->unread_marker) && RowsOfScanRemain(cinfo)) {
    WARNMS(cinfo, JWRN_HIT_MARKER);
  }
}

}  // namespace quarn
