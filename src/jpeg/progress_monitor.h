// The decoder's progress monitor, which the codec calls before each row of
// MCUs that it decodes or hands out, and before each scan: it bounds the
// work a foreign stream can ask for and notices data that ended early.
#pragma once

#include <cstdint>

#include "jpeg/decoder_context.h"

namespace quarn {

// Our stills have one scan, and a lossless rewrite into progressive form
// about ten; every further scan costs one more pass over the picture.
constexpr int kMaxScans = 32;

// Blocks the decode may touch (decode, or count in the output pass of a
// stream of several scans): kBlocksPerByte for every stream byte handed
// over, plus a free share that grows with the bytes (kFreeBlocksPerByte) up
// to kFreeBlocks. A Huffman-coded block takes at least two bits, and a real
// stream of several scans touches each block about ten times for its
// quarter of a byte; but an arithmetic-coded picture, or the refinement
// scans of a progressive one, can ask for millions of blocks in a few
// bytes. The free share lets a flat progressive picture of a few megabytes
// through, while a stream of a few hundred bytes gets a few hundred
// thousand blocks, which the decoder takes on in a few milliseconds.
constexpr int64_t kFreeBlocks = int64_t{1} << 22;
constexpr int64_t kFreeBlocksPerByte = 256;
constexpr int64_t kBlocksPerByte = 32;

// The blocks a decode may touch once handedOver stream bytes are in.
constexpr int64_t BlockBudget(int64_t handedOver) {
  const int64_t freeShare = kFreeBlocksPerByte * handedOver;
  return (freeShare < kFreeBlocks ? freeShare : kFreeBlocks) + kBlocksPerByte * handedOver;
}

// Installs the monitor for a stream of length bytes; called before
// jpeg_read_header.
void AttachProgressMonitor(DecoderContext &context, int32_t length);

// progress_monitor: a stream that begins scan kMaxScans + 1 ends the decode
// with kTooManyScans, one that asks for more blocks than its bytes allow
// with kTooMuchWork. An arithmetic-coded scan whose data reached a marker
// other than a restart marker while rows of the scan remain raises the
// codec's premature-end warning: that decoder reads zero bits past a
// marker without a word, where the Huffman decoder warns by itself as soon
// as it runs short.
void WatchDecodeProgress(j_common_ptr cinfo);

}  // namespace quarn
