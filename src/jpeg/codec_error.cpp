/*
 * Turns the JPEG library's error callbacks into jumps back to the driver. Callbacks get only the
 * codec context and find the jump buffer through its err pointer, so the driver must fill recovery
 * with setjmp before any codec call that can fail.
 */
#include "jpeg/codec_error.h"

#include "platform/platform.h"

namespace quarn {

namespace {

CodecErrorManager &ManagerOf(j_common_ptr cinfo) {
  // Valid only while err points at the first member of a CodecErrorManager.
  return *reinterpret_cast<CodecErrorManager *>(cinfo->err);
}

// emit_message of a decoder: the library's policy shows the first warning
// through output_message; that warning then ends the decode at once.
void EmitUntilWarning(j_common_ptr cinfo, int msgLevel) {
  // Must precede the jump, which never returns here. Trace messages, level 0 and up, let decoding
  // go on.
  ManagerOf(cinfo).libraryEmitMessage(cinfo, msgLevel);
  if (msgLevel < 0) JumpToRecovery(cinfo, kCodecRepaired);
}

}  // namespace

jpeg_error_mgr *StartCodecErrors(CodecErrorManager &manager) {
  jpeg_std_error(&manager.standard);
  manager.standard.error_exit = CodecErrorExit;
  manager.standard.output_message = ShowCodecMessage;
  // Saved before EndAtFirstWarning replaces it; EmitUntilWarning calls this pointer.
  manager.libraryEmitMessage = manager.standard.emit_message;
  return &manager.standard;
}

void EndAtFirstWarning(CodecErrorManager &manager) {
  manager.standard.emit_message = EmitUntilWarning;
}

void JumpToRecovery(j_common_ptr cinfo, CodecJump jump) {
  // The function that called setjmp must still be running.
  std::longjmp(ManagerOf(cinfo).recovery, jump);
}

void CodecErrorExit(j_common_ptr cinfo) { JumpToRecovery(cinfo, kCodecFailed); }

Embedding CodecFailure(j_common_ptr cinfo) {
  static_assert(JMSG_LENGTH_MAX <= kCodecTextBytes);
  const int code = cinfo->err->msg_code;
  if (code == JERR_OUT_OF_MEMORY) return EmbedFailure(EmbedStatus::OutOfMemory);
  Embedding failure = EmbedFailure(EmbedStatus::CodecError);
  failure.codecMessage = code;
  (*cinfo->err->format_message)(cinfo, failure.codecText);
  return failure;
}

void ShowCodecMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  PlatformShowNotice("JPEG Error", text);
}

}  // namespace quarn
