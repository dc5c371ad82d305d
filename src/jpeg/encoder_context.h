// The codec's compression context with the watermark members after it.
#pragma once

#include <cstdint>

#include "jpeg/codec_headers.h"
#include "module/watermark_module.h"

namespace quarn {

using ForwardDctMethod = decltype(jpeg_forward_dct::forward_DCT);

// Applies the embedding rule to one quantized block in natural order: a
// coefficient above 3 or below -3 is a carrier; its magnitude's parity is
// made equal to bits[cursor] == 1 by moving it one step away from zero when
// needed, and the cursor advances (wrapping after 1023). Every other
// coefficient stays as it is. bits holds 1024 bytes.
using EmbedBlockFunction = void (*)(JCOEF *block, const uint8_t *bits,
                                    int32_t &cursor);

// The codec structure comes first: creation checks its size, and our
// callbacks, which receive only the codec's pointer, reach the rest.
struct EncoderContext {
  jpeg_compress_struct codec;
  uint8_t EmbedBits[kLogoBitCount];  // 1 is bit 1, anything else bit 0
  int32_t OutputTotal;               // stream bytes delivered so far
  int32_t BitCursor;                 // EmbedBits index of the next carrier
  ForwardDctMethod codecForwardDct;  // the codec's own transform and rounding
  EmbedBlockFunction embedInBlock;   // the rule at the processor's level
};

inline EncoderContext &EncoderOf(j_compress_ptr cinfo) {
  return *reinterpret_cast<EncoderContext *>(cinfo);
}

}  // namespace quarn
