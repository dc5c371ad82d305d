#include "jpeg/jpeg_encoder.h"

#include "jpeg/codec_error.h"
#include "jpeg/encoder_context.h"
#include "jpeg/encoder_input.h"
#include "jpeg/quantize_and_embed.h"
#include "jpeg/striped_encoder.h"
#include "platform/worker_threads.h"

namespace quarn {

int32_t EncodeWatermarkedJpeg(const uint8_t *rows, int width, int height,
                              RowOrder order, ByteBuffer &output, int quality,
                              const uint8_t *bits, Embedding &failure,
                              const MarkerSegment *segment) {
  const int stripeMcuRows = StripeMcuRowsFor(width, height, WorkerThreads());
  if (stripeMcuRows > 0) {
    return EncodeStripedJpeg(rows, width, height, order, output, quality, bits,
                             failure, segment, stripeMcuRows);
  }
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
  CreateEncoder(context, output, bits, 0, width, height, quality);
  jpeg_start_compress(&context.codec, TRUE);
  // The codec has written SOI and the JFIF header; the frame header follows
  // with the first row.
  if (segment != nullptr) {
    jpeg_write_marker(&context.codec, segment->marker, segment->data,
                      segment->length);
  }
  InstallQuantizeAndEmbed(context);
  WriteRows(context.codec, rows, order, height, 0);
  jpeg_finish_compress(&context.codec);

  jpeg_destroy_compress(&context.codec);
  return context.OutputTotal;
}

}  // namespace quarn
