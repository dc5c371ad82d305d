// The decoder's progress monitor, which the codec calls before it reads
// each row of MCUs of a scan and before each scan: it bounds the work a
// foreign stream can ask for and notices data that ended early.
#pragma once

#include "jpeg/decoder_context.h"

namespace quarn {

// Our stills have one scan, and a lossless rewrite into progressive form
// about ten; every further scan costs one more pass over the picture.
constexpr int kMaxScans = 32;

// Installs the monitor; called before jpeg_read_header.
void AttachProgressMonitor(DecoderContext &context);

// progress_monitor: a stream that begins scan kMaxScans + 1 ends the decode
// with kTooManyScans. An arithmetic-coded scan whose data reached a marker
// other than a restart marker while rows of the scan remain raises the
// codec's premature-end warning: that decoder reads zero bits past a
// marker without a word, where the Huffman decoder warns by itself as soon
// as it runs short.
void WatchDecodeProgress(j_common_ptr cinfo);

}  // namespace quarn
