/*
 * Reads files in chunks up to a limit and writes them whole. TryReadFile reports failure by value
 * and ReadFileBytes turns that into an exception; the File handle closes on every way out.
 */
#include "file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tool_error.h"

namespace quarnmark {

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool TryReadFile(const std::string &path, size_t limit,
                 std::vector<uint8_t> &bytes, std::string &reason) {
  bytes.clear();
  File in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    reason = std::strerror(errno);
    return false;
  }
  uint8_t chunk[65536];
  while (bytes.size() < limit) {
    // A limit of 100000 gives reads of 65536 and 34464 bytes; a limit of 0 opens the file but
    // reads nothing.
    size_t want = std::min(sizeof chunk, limit - bytes.size());
    size_t got = std::fread(chunk, 1, want, in.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got == want) continue;
    // A folder opens, then fails on the first read.
    if (std::ferror(in.get())) {
      reason = std::strerror(errno);
      return false;
    }
    break;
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
  File out(std::fopen(path.c_str(), "wb"));
  bool ok = out != nullptr &&
            std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  // Closing flushes buffered bytes, so a full disk may show only here. fclose stands first so that
  // it runs even after a failed write, and release prevents a second close.
  if (out != nullptr) ok = std::fclose(out.release()) == 0 && ok;
  if (!ok) throw ToolError(path + ": " + std::strerror(errno), kExitFailed);
}

}  // namespace quarnmark
