#include "file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "platform/program_platform.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

// Why a named file did not open for reading. The platform opens only
// regular files and never waits, so what it refused is told apart here by
// the file's kind; openError is the system's code from the open itself.
std::string RefusalReason(const std::string &path, int openError) {
  namespace fs = std::filesystem;
  std::error_code failure;
  const fs::file_status status = fs::status(path, failure);
  if (failure) return failure.message();
  switch (status.type()) {
    case fs::file_type::directory: return "a folder, not a file";
    case fs::file_type::fifo: return "a pipe, not a file";
    case fs::file_type::socket: return "a socket, not a file";
    case fs::file_type::block:
    case fs::file_type::character: return "a device, not a file";
    case fs::file_type::regular: break;
    default: return "not a regular file";
  }
  return openError != 0 ? std::strerror(openError) : "cannot be opened";
}

// Standard input has no length to know first: it is read in growing
// pieces up to the limit.
bool ReadStandardInput(size_t limit, std::vector<uint8_t> &bytes, std::string &reason) {
  quarn::PlatformBinaryStandardInput();
  size_t length = 0;
  bytes.resize(std::min<size_t>(limit, size_t{1} << 20));
  while (length < limit) {
    if (length == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2));
    const size_t got = std::fread(bytes.data() + length, 1, bytes.size() - length, stdin);
    length += got;
    if (got == 0) break;
  }
  bytes.resize(length);
  if (std::ferror(stdin)) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

// Opens a named file for reading, with the reason when it is refused.
bool OpenInput(const std::string &path, quarn::ReadableFile &file, std::string &reason) {
  errno = 0;
  if (quarn::PlatformOpenForReading(path.c_str(), file)) return true;
  reason = RefusalReason(path, errno);
  return false;
}

// Reads the opened file's first `want` bytes in one piece and closes it.
bool ReadOpened(quarn::ReadableFile &file, void *buffer, size_t want, std::string &reason) {
  errno = 0;
  const bool read = want == 0 || quarn::PlatformReadAt(file, 0, buffer, want);
  const int readError = errno;
  quarn::PlatformClose(file);
  if (!read) {
    reason = readError != 0 ? std::strerror(readError) : "the file shrank while it was read";
  }
  return read;
}

}  // namespace

bool TryReadFileInto(const std::string &path, void *buffer, size_t capacity,
                     size_t &length, std::string &reason) {
  length = 0;
  quarn::ReadableFile file;
  if (!OpenInput(path, file, reason)) return false;
  const size_t want = static_cast<size_t>(
      std::min<uint64_t>(capacity, static_cast<uint64_t>(file.length)));
  if (!ReadOpened(file, buffer, want, reason)) return false;
  length = want;
  return true;
}

bool TryReadFile(const std::string &path, size_t limit,
                 std::vector<uint8_t> &bytes, std::string &reason) {
  bytes.clear();
  if (path == kStandardInput) return ReadStandardInput(limit, bytes, reason);
  quarn::ReadableFile file;
  if (!OpenInput(path, file, reason)) return false;
  // The length is known before reading: one allocation, one read.
  const uint64_t want = std::min<uint64_t>(limit, static_cast<uint64_t>(file.length));
  if (want > bytes.max_size()) {
    quarn::PlatformClose(file);
    reason = "too large to read";
    return false;
  }
  bytes.resize(static_cast<size_t>(want));
  if (!ReadOpened(file, bytes.data(), bytes.size(), reason)) {
    bytes.clear();
    return false;
  }
  return true;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path, size_t limit) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!TryReadFile(path, limit, bytes, reason)) {
    throw ToolError(path + ": " + reason, kExitUsage);
  }
  return bytes;
}

void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  const quarn::WriteChunk chunk{bytes.data(), bytes.size()};
  const quarn::FileWriteResult written = quarn::PlatformWriteFile(path.c_str(), &chunk, 1);
  if (written.status != quarn::FileWriteStatus::Written) {
    throw ToolError(path + ": " + std::system_category().message(written.systemError),
                    kExitFailed);
  }
}

}  // namespace quarnmark
