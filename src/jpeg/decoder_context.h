// The codec's decompression context with the watermark members after it.
#pragma once

#include <cstdint>

#include "jpeg/carrier_mask.h"
#include "jpeg/codec_headers.h"
#include "module/carrier_log.h"
#include "module/vote_table.h"

namespace quarn {

// Where the row pointers of the current iMCU row start, per component: the
// codec passes the carrier log's hook each block's rows, not its block row.
struct BlockPlaces {
  JDIMENSION rowGroup[MAX_COMPONENTS];
  JSAMPARRAY rowBase[MAX_COMPONENTS];
  int sizeShift[MAX_COMPONENTS];  // log2 of each block's output size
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
  BlockPlaces logPlaces;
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
