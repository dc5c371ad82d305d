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
                   int quality, bool swapRedBlue) {
  // Negative sizes become huge ones, which the codec refuses.
  codec.image_width = static_cast<JDIMENSION>(width);
  codec.image_height = static_cast<JDIMENSION>(height);
  codec.input_components = 3;
  // The codec's own B, G, R reader gives the coefficients of R, G, B rows
  // with red and blue exchanged, without touching the frame.
  codec.in_color_space = swapRedBlue ? JCS_EXT_BGR : JCS_RGB;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, quality, TRUE);
}

void WriteRows(jpeg_compress_struct &codec, const uint8_t *rows,
               bool bottomFirst) {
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

int32_t EncodeWatermarkedJpeg(const uint8_t *rows, ByteBuffer &output,
                              int width, int height, int quality,
                              bool bottomFirst, bool swapRedBlue,
                              const uint8_t *bits) {
  CodecErrorManager errors;
  // Zeroed, so that destroying it is safe even when creation fails before
  // the codec has cleared it (a version mismatch).
  EncoderContext context{};
  context.codec.err = StartCodecErrors(errors);
  if (setjmp(errors.recovery) != 0) {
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

  DescribeInput(context.codec, width, height, quality, swapRedBlue);
  jpeg_start_compress(&context.codec, TRUE);
  InstallQuantizeAndEmbed(context);
  WriteRows(context.codec, rows, bottomFirst);
  jpeg_finish_compress(&context.codec);

  jpeg_destroy_compress(&context.codec);
  return context.OutputTotal;
}

}  // namespace quarn
