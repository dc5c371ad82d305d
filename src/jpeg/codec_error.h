// Error recovery shared by the encoder and decoder contexts: a fatal codec
// error jumps back to the driver that created the context.
#pragma once

#include <csetjmp>

#include "jpeg/codec_headers.h"
#include "module/embedding.h"

namespace quarn {

// The standard manager comes first so that the codec's `err` pointer also
// reaches the recovery point.
struct CodecErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf recovery;
  // The library's own message policy, kept so that the decoder can wrap it.
  void (*libraryEmitMessage)(j_common_ptr cinfo, int msgLevel);
};

// The values that setjmp sees when control comes back to the recovery point.
enum CodecJump : int {
  kCodecFailed = 1,    // a fatal codec error
  kCodecRepaired = 2,  // the decoder met damaged data (first warning)
  kTooManyScans = 3,   // the decoder refused a stream of more scans than ours
  kTooMuchWork = 4,    // the decoder refused a stream asking for more work than its size allows
};

// The codec's context memory limits, set right after each context is
// created. They replace whatever JPEGMEM asked for. The encoder works on a
// band of rows; the decoder's limit bounds what a hostile stream can make
// it allocate. A sequential stream decodes in one row of MCUs, a few MB even
// at 65500 pixels wide; only a stream of several scans holds the whole
// picture's coefficients, 128 bytes a block, so a progressive picture of
// more than some 85 megapixels is refused.
constexpr long kCodecMemoryLimit = 1L << 30;
constexpr long kDecoderMemoryLimit = 256L << 20;

// Fills the standard part with the library's defaults and installs
// CodecErrorExit and ShowCodecMessage. Returns what the context's `err`
// must point at.
jpeg_error_mgr *StartCodecErrors(CodecErrorManager &manager);

// Makes the first warning end the work: it is shown, then control returns
// to the recovery point with kCodecRepaired. A still the codec had to
// repair is not the still that was written.
void EndAtFirstWarning(CodecErrorManager &manager);

// Ends the work of the context at once: control returns to the recovery
// point with jump. For our own hooks inside the codec.
[[noreturn]] void JumpToRecovery(j_common_ptr cinfo, CodecJump jump);

// error_exit: jumps to the recovery point with kCodecFailed; shows nothing.
[[noreturn]] void CodecErrorExit(j_common_ptr cinfo);

// Why a compression ended at the recovery point: out of memory, or a codec
// error with the code and text of the codec's last message.
Embedding CodecFailure(j_common_ptr cinfo);

// output_message: the formatted message as a notice captioned "JPEG Error".
void ShowCodecMessage(j_common_ptr cinfo);

}  // namespace quarn
