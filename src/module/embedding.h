// What became of a save, with its cause. The exported functions pass on
// only whether the file was written; tools also show the cause.
#pragma once

namespace quarn {

enum class EmbedStatus {
  Saved,
  FrameRefused,  // a size or shape the still cannot hold
  OutOfMemory,   // a working buffer or the codec's memory could not grow
  CodecError,    // the codec refused the frame: codecMessage says why
  CannotCreate,  // the file, or its temporary beside it, cannot be created
  WriteFailed,   // a write, the close or the final rename failed
  SealFailed,    // the still could not be sealed with the module's key
  ForeignTarget,  // the file is another user's, in a folder shared with them
};

// The codec's formatted messages are at most this long, with the zero.
constexpr int kCodecTextBytes = 200;

struct Embedding {
  EmbedStatus status = EmbedStatus::Saved;
  int codecMessage = 0;                  // CodecError: the codec's code
  char codecText[kCodecTextBytes] = {};  // CodecError: its formatted text
  int systemError = 0;  // CannotCreate, WriteFailed, ForeignTarget: the system's code
};

constexpr Embedding EmbedFailure(EmbedStatus status) {
  Embedding failure;
  failure.status = status;
  return failure;
}

struct FileWriteResult;

// The outcome of writing a composed still.
Embedding WrittenStill(const FileWriteResult &written);

// A short phrase for the status, e.g. "write failed".
const char *DescribeEmbedStatus(EmbedStatus status);

}  // namespace quarn
