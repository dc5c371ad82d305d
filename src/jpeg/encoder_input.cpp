#include "jpeg/encoder_input.h"

#include <algorithm>
#include <cstring>

#include "jpeg/codec_error.h"
#include "jpeg/codec_memory_faults.h"
#include "jpeg/memory_destination.h"

namespace quarn {

namespace {

// One row of MCUs, the most the codec takes in at once.
constexpr int kRowsPerCall = 2 * DCTSIZE;

}  // namespace

void DescribeInput(jpeg_compress_struct &codec, int width, int height,
                   int quality) {
  // Negative sizes become huge ones, which the codec refuses.
  codec.image_width = static_cast<JDIMENSION>(width);
  codec.image_height = static_cast<JDIMENSION>(height);
  codec.input_components = 3;
  // The codec's own B, G, R reader, so the frame is never touched.
  codec.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, quality, TRUE);
}

void CreateEncoder(EncoderContext &context, ByteBuffer &output, const uint8_t *bits,
                   int32_t cursor, int width, int height, int quality) {
  jpeg_create_compress(&context.codec);
  context.codec.mem->max_memory_to_use = kCodecMemoryLimit;
  WatchCodecAllocations(reinterpret_cast<j_common_ptr>(&context.codec));
  AttachMemoryDestination(context, output);
  context.OutputTotal = 0;
  std::memcpy(context.EmbedBits, bits, kLogoBitCount);
  context.BitCursor = cursor;
  DescribeInput(context.codec, width, height, quality);
}

// The first row handed to the codec is the top of the picture.
void WriteRows(jpeg_compress_struct &codec, const uint8_t *rows, RowOrder order,
               int frameHeight, int firstRow) {
  const bool bottomFirst = order == RowOrder::BottomFirst;
  const JDIMENSION height = codec.image_height;
  const size_t stride = size_t{codec.image_width} * 3;
  const auto last = static_cast<JDIMENSION>(frameHeight - 1);
  JSAMPROW batch[kRowsPerCall];
  while (codec.next_scanline < height) {
    const JDIMENSION first = codec.next_scanline + static_cast<JDIMENSION>(firstRow);
    const JDIMENSION count =
        std::min<JDIMENSION>(kRowsPerCall, height - codec.next_scanline);
    for (JDIMENSION i = 0; i < count; ++i) {
      const JDIMENSION r = bottomFirst ? last - (first + i) : first + i;
      // The codec only reads its input rows.
      batch[i] = const_cast<JSAMPROW>(rows + r * stride);
    }
    jpeg_write_scanlines(&codec, batch, count);
  }
}

}  // namespace quarn
