#include "jpeg/jpeg_decoder.h"

#include "jpeg/carrier_logging.h"
#include "jpeg/codec_error.h"
#include "jpeg/codec_memory_faults.h"
#include "jpeg/coefficient_hooks.h"
#include "jpeg/decoder_context.h"
#include "jpeg/memory_source.h"
#include "jpeg/progress_monitor.h"

namespace quarn {

namespace {

// Raw output hands the coefficient controller's rows straight to the
// caller, so neither upsampling nor colour conversion runs. The full decode
// upsamples by whole factors only and refuses any other sampling; such a
// frame is refused here as it was there.
void RequestRawOutput(jpeg_decompress_struct &codec) {
  for (int ci = 0; ci < codec.num_components; ++ci) {
    const jpeg_component_info &component = codec.comp_info[ci];
    if (codec.max_h_samp_factor % component.h_samp_factor != 0 ||
        codec.max_v_samp_factor % component.v_samp_factor != 0) {
      ERREXIT(&codec, JERR_FRACT_SAMPLE_NOTIMPL);
    }
  }
  codec.raw_data_out = TRUE;
}

// Decodes every row of MCUs once, so that every block passes the counting.
// The hook writes no sample, so these row pointers are only stepped through,
// never followed; the carrier log tells a block's row by how far its
// pointer lies from its component's first.
void ReadAllRows(jpeg_decompress_struct &codec) {
  JSAMPROW rows[MAX_SAMP_FACTOR * DCTSIZE] = {};
  JSAMPARRAY planes[MAX_COMPONENTS];
  for (JSAMPARRAY &plane : planes) plane = rows;
  const auto rowsPerCall = static_cast<JDIMENSION>(codec.max_v_samp_factor * DCTSIZE);
  while (codec.output_scanline < codec.output_height) {
    jpeg_read_raw_data(&codec, planes, rowsPerCall);
  }
}

ExtractStatus StatusOfJump(int jump) {
  switch (jump) {
    case kCodecRepaired: return ExtractStatus::CodecRepaired;
    case kTooManyScans: return ExtractStatus::TooManyScans;
    case kTooMuchWork: return ExtractStatus::TooMuchWork;
    default: return ExtractStatus::CodecFailure;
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
    // The log keeps what the decode got through; one that stopped or found
    // no room is as it was left.
    if (carriers != nullptr && carriers->complete) SyncCarrierLog(context.logCursor, *carriers);
    jpeg_destroy_decompress(&context.codec);
    return StatusOfJump(jump);
  }
  jpeg_create_decompress(&context.codec);
  context.codec.mem->max_memory_to_use = kDecoderMemoryLimit;
  WatchCodecAllocations(reinterpret_cast<j_common_ptr>(&context.codec));
  AttachMemorySource(context);
  context.InputNext = stream;
  context.InputLeft = length > 0 ? length : 0;
  AttachProgressMonitor(context, context.InputLeft);
  context.BitCursor = 0;
  context.VoteTable = {};

  jpeg_read_header(&context.codec, TRUE);
  RequestRawOutput(context.codec);
  jpeg_start_decompress(&context.codec);
  if (carriers != nullptr && PrepareCarrierLog(context, *carriers)) {
    context.carrierLog = carriers;
  }
  InstallCoefficientHooks(context);
  ReadAllRows(context.codec);
  if (context.carrierLog != nullptr) FinishCarrierLog(context);
  jpeg_finish_decompress(&context.codec);
  jpeg_destroy_decompress(&context.codec);

  // Decided only once the codec is through, so that a failure at the very
  // end leaves bits as they were.
  if (votes != nullptr) *votes = context.VoteTable;
  return VoteDecision(context.VoteTable, bits) ? ExtractStatus::MixedVotes
                                               : ExtractStatus::Intact;
}

}  // namespace quarn
