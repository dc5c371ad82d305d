// How the encoders hand a 24-bit frame to the codec: its description and
// its rows, top of the picture first.
#pragma once

#include <cstdint>

#include "frame/frame_layout.h"
#include "jpeg/codec_headers.h"
#include "jpeg/encoder_context.h"

namespace quarn {

// width x height pixels of B, G, R at the quality, baseline forced, with
// the codec's defaults for everything else.
void DescribeInput(jpeg_compress_struct &codec, int width, int height, int quality);

// Creates the context's compressor as every encoder of ours has it: the
// memory limit, the allocation seam, the memory destination into output,
// EmbedBits from bits with BitCursor at cursor, and width x height pixels
// described at the quality. The caller has set the recovery point.
void CreateEncoder(EncoderContext &context, ByteBuffer &output, const uint8_t *bits,
                   int32_t cursor, int width, int height, int quality);

// Hands the codec its image_height rows, from picture row firstRow on, of a
// frame of frameHeight rows stored in the given order.
void WriteRows(jpeg_compress_struct &codec, const uint8_t *rows, RowOrder order,
               int frameHeight, int firstRow);

}  // namespace quarn
