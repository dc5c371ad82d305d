// How the encoders hand a 24-bit frame to the codec: its description and
// its rows, top of the picture first.
#pragma once

#include <cstdint>

#include "frame/frame_layout.h"
#include "jpeg/codec_headers.h"

namespace quarn {

// width x height pixels of B, G, R at the quality, baseline forced, with
// the codec's defaults for everything else.
void DescribeInput(jpeg_compress_struct &codec, int width, int height, int quality);

// Hands the codec its image_height rows, from picture row firstRow on, of a
// frame of frameHeight rows stored in the given order.
void WriteRows(jpeg_compress_struct &codec, const uint8_t *rows, RowOrder order,
               int frameHeight, int firstRow);

}  // namespace quarn
