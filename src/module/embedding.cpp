/*
 * Maps the result of a file write onto the outcome of a save, and gives each save status a fixed
 * English phrase.
 */
#include "module/embedding.h"

#include "platform/platform.h"

namespace quarn {

Embedding WrittenStill(const FileWriteResult &written) {
  Embedding outcome;
  // A new FileWriteStatus needs its own case: without one the outcome would keep its default,
  // Saved.
  switch (written.status) {
    case FileWriteStatus::Written: return outcome;
    case FileWriteStatus::CannotCreate:
      outcome.status = EmbedStatus::CannotCreate;
      break;
    case FileWriteStatus::WriteFailed:
      outcome.status = EmbedStatus::WriteFailed;
      break;
    case FileWriteStatus::ForeignTarget:
      outcome.status = EmbedStatus::ForeignTarget;
      break;
  }
  // Only failures get here, so a Saved outcome keeps systemError 0.
  outcome.systemError = written.systemError;
  return outcome;
}

const char *DescribeEmbedStatus(EmbedStatus status) {
  switch (status) {
    case EmbedStatus::Saved: return "saved";
    case EmbedStatus::FrameRefused: return "frame refused";
    case EmbedStatus::OutOfMemory: return "out of memory";
    case EmbedStatus::CodecError: return "codec error";
    case EmbedStatus::CannotCreate: return "cannot create the file";
    case EmbedStatus::WriteFailed: return "write failed";
    case EmbedStatus::SealFailed: return "the seal cannot be made";
    case EmbedStatus::ForeignTarget: return "the file is another user's, in a shared folder";
  }
  // Reached only by a value outside the enumerators; having no default lets compilers warn of a
  // missing case.
  return "unknown";
}

}  // namespace quarn
