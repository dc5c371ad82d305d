#include "jpeg/jpeg_encoder.h"

#include <algorithm>
#include <cstring>

#include "jpeg/codec_error.h"
#include "jpeg/codec_memory_faults.h"
#include "jpeg/encoder_context.h"
#include "jpeg/memory_destination.h"
#include "jpeg/quantize_and_embed.h"

namespace quarn {

namespace {

// One row of MCUs, the most the codec takes in at once.
constexpr int kRowsPerCall = 2 * DCTSIZE;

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

// The first row handed to the codec is the top of the picture.
void WriteRows(jpeg_compress_struct &codec, const uint8_t *rows,
               RowOrder order) {
  const bool bottomFirst = order == RowOrder::BottomFirst;
  const JDIMENSION height = codec.image_height;
  const size_t stride = size_t{codec.image_width} * 3;
  JSAMPROW batch[kRowsPerCall];
  while (codec.next_scanline < height) {
    const JDIMENSION first = codec.next_scanline;
    const JDIMENSION count =
        std::min<JDIMENSION>(kRowsPerCall, height - first);
    for (JDIMENSION i = 0; i < count; ++i) {
      const JDIMENSION r = bottomFirst ? height - 1 - (first + i) : first + i;
      // The codec only reads its input rows.
      batch[i] = const_cast<JSAMPROW>(rows + r * stride);
    }
    jpeg_write_scanlines(&codec, batch, count);
  }
}

}  // namespace

int32_t EncodeWatermarkedJpeg(const uint8_t *rows, int width, int height,
                              RowOrder order, ByteBuffer &output, int quality,
                              const uint8_t *bits, Embedding &failure,
                              const MarkerSegment *segment) {
  CodecErrorManager errors;
  // Zeroed, so that destroying it is safe even when creation fails before
  // the codec has cleared it (a version mismatch).
  EncoderContext context{};
  context.codec.err = StartCodecErrors(errors);
  if (setjmp(errors.recovery) != 0) {
    failure = CodecFailure(reinterpret_cast<j_common_ptr>(&context.codec));
    jpeg_destroy_compress(&context.codec);
    return 0;
  }
  jpeg_create_compress(&context.codec);
  context.codec.mem->max_memory_to_use = kCodecMemoryLimit;
  WatchCodecAllocations(reinterpret_cast<j_common_ptr>(&context.codec));
  AttachMemoryDestination(context, output);
  context.OutputTotal = 0;
  std::memcpy(context.EmbedBits, bits, kLogoBitCount);
  context.BitCursor = 0;

  DescribeInput(context.codec, width, height, quality);
  jpeg_start_compress(&context.codec, TRUE);
  // The codec has written SOI and the JFIF header; the frame header follows
  // with the first row.
  if (segment != nullptr) {
    jpeg_write_marker(&context.codec, segment->marker, segment->data,
                      segment->length);
  }
  InstallQuantizeAndEmbed(context);
  WriteRows(context.codec, rows, order);
  jpeg_finish_compress(&context.codec);

  jpeg_destroy_compress(&context.codec);
  return context.OutputTotal;
}

}  // namespace quarn
