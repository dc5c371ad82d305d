// The codec's compression context with the watermark members after it.
#pragma once

#include <cstdint>

#include "jpeg/codec_headers.h"

#include "module/watermark_module.h"

namespace quarn {

using ForwardDctMethod = decltype(jpeg_forward_dct::forward_DCT);

// The codec structure comes first: creation checks its size, and our
// callbacks, which receive only the codec's pointer, reach the rest.
struct EncoderContext {
  jpeg_compress_struct codec;
  uint8_t EmbedBits[kLogoBitCount];  // 1 is bit 1, anything else bit 0
  int32_t OutputTotal;               // stream bytes delivered so far
  int32_t BitCursor;                 // EmbedBits index of the next carrier
  ForwardDctMethod codecForwardDct;  // the codec's own transform and rounding
};

inline EncoderContext &EncoderOf(j_compress_ptr cinfo) {
  return *reinterpret_cast<EncoderContext *>(cinfo);
}

}  // namespace quarn
