#include "jpeg/jpeg_decoder.h"

#include "jpeg/codec_error.h"
#include "jpeg/codec_memory_faults.h"
#include "jpeg/count_and_inverse_dct.h"
#include "jpeg/decoder_context.h"
#include "jpeg/memory_source.h"

namespace quarn {

namespace {

// The pixels serve nothing: the decode runs so that every block passes the
// counting once. One row from the image pool is all they need.
void ReadAllRows(jpeg_decompress_struct &codec) {
  JSAMPARRAY row = (*codec.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&codec), JPOOL_IMAGE,
      codec.output_width * static_cast<JDIMENSION>(codec.output_components), 1);
  while (codec.output_scanline < codec.output_height) {
    jpeg_read_scanlines(&codec, row, 1);
  }
}

}  // namespace

ExtractStatus DecodeWatermarkedJpeg(const uint8_t *stream, int32_t length,
                                    uint8_t *bits, VoteTable *votes,
                                    CarrierLog *carriers) {
  // Nothing of an earlier stream may pass for this one's carriers.
  if (carriers != nullptr) EmptyCarrierLog(*carriers);
  CodecErrorManager errors;
  // Zeroed, so that destroying it is safe even when creation fails before
  // the codec has cleared it (a version mismatch).
  DecoderContext context{};
  context.codec.err = StartCodecErrors(errors);
  EndAtFirstWarning(errors);
  if (const int jump = setjmp(errors.recovery); jump != 0) {
    jpeg_destroy_decompress(&context.codec);
    return jump == kCodecRepaired ? ExtractStatus::CodecRepaired
                                  : ExtractStatus::CodecFailure;
  }
  jpeg_create_decompress(&context.codec);
  context.codec.mem->max_memory_to_use = kCodecMemoryLimit;
  WatchCodecAllocations(reinterpret_cast<j_common_ptr>(&context.codec));
  AttachMemorySource(context);
  context.InputNext = stream;
  context.InputLeft = length > 0 ? length : 0;
  context.BitCursor = 0;
  context.VoteTable = {};

  jpeg_read_header(&context.codec, TRUE);
  jpeg_start_decompress(&context.codec);
  if (carriers != nullptr && PrepareCarrierLog(*carriers, context.codec)) {
    context.carrierLog = carriers;
  }
  InstallCountAndInverseDct(context);
  ReadAllRows(context.codec);
  jpeg_finish_decompress(&context.codec);
  jpeg_destroy_decompress(&context.codec);

  // Decided only once the codec is through, so that a failure at the very
  // end leaves bits as they were.
  if (votes != nullptr) *votes = context.VoteTable;
  return VoteDecision(context.VoteTable, bits) ? ExtractStatus::MixedVotes
                                               : ExtractStatus::Intact;
}

}  // namespace quarn
