// The codec's decompression context with the watermark members after it.
#pragma once

#include <cstdint>

#include "jpeg/carrier_mask.h"
#include "jpeg/codec_headers.h"
#include "module/carrier_log.h"
#include "module/vote_table.h"

namespace quarn {

// Where the carrier log's next block goes while a decode fills it. The
// hook runs for every block: it keeps its counts and arrays here rather
// than in the log, whose counts it would otherwise reload after each store
// through the log's words, and FinishCarrierLog writes the counts back.
struct LogCursor {
  CarrierBlock *blocks;  // the log's arrays
  BlockEdges *edges;
  uint64_t *positions;
  uint64_t *bits;
  int64_t logged;    // blocks so far
  int64_t room;      // blocks the log has room for; 0 once it stopped
  int64_t carriers;  // carriers so far
  // Each component's size in blocks, and log2 of each block's output size.
  uint32_t widthInBlocks[MAX_COMPONENTS];
  uint32_t heightInBlocks[MAX_COMPONENTS];
  int sizeShift[MAX_COMPONENTS];
  // Where the row pointers of the current iMCU row start, per component:
  // the codec passes the hook each block's rows, not its block row.
  JDIMENSION rowGroup[MAX_COMPONENTS];
  JSAMPARRAY rowBase[MAX_COMPONENTS];
};

// The codec structure comes first: creation checks its size, and our
// callbacks, which receive only the codec's pointer, reach the rest.
struct DecoderContext {
  jpeg_decompress_struct codec;
  const uint8_t *InputNext;  // next stream byte not yet handed over
  int32_t InputLeft;         // stream bytes from InputNext on, never negative
  int32_t BitCursor;         // VoteTable entry of the next carrier
  quarn::VoteTable VoteTable;
  // When the caller asks for the carriers themselves: null costs one test
  // per block.
  CarrierLog *carrierLog;
  LogCursor logCursor;
  // The carrier mask of the processor's level, for the hook without a log.
  CarrierMaskFunction carrierMask;
  // The progress monitor's record and what it keeps of the decode.
  jpeg_progress_mgr progress;
  int32_t streamLength;   // bytes of the whole stream
  int64_t blocksTouched;  // blocks decoded or counted, and the next row's
};

inline DecoderContext &DecoderOf(j_decompress_ptr cinfo) {
  return *reinterpret_cast<DecoderContext *>(cinfo);
}

}  // namespace quarn
