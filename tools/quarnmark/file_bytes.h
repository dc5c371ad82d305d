// Whole files read and written by the tool, with the system's reason for a
// failure. A named input must be a regular file: a pipe, a socket, a device
// or a folder is refused at once rather than waited on; "-" is standard
// input, read to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnmark {

// The name that stands for standard input.
constexpr const char *kStandardInput = "-";

// Reads the file's first `limit` bytes (all of a shorter file) in one read,
// its length known before reading. On failure returns false and the
// reason, e.g. "No such file or directory" or "a pipe, not a file".
bool TryReadFile(const std::string &path, size_t limit,
                 std::vector<uint8_t> &bytes, std::string &reason);

// As TryReadFile into a buffer of the caller's (one that is wiped after
// use, for secrets); length gets how many bytes were read.
bool TryReadFileInto(const std::string &path, void *buffer, size_t capacity,
                     size_t &length, std::string &reason);

// As TryReadFile, throwing ToolError "PATH: REASON" (status 2).
std::vector<uint8_t> ReadFileBytes(const std::string &path,
                                   size_t limit = SIZE_MAX);

// Creates or replaces the file whole, as the engine writes a still (a
// failure leaves no partial file and an existing one untouched); throws
// ToolError "PATH: REASON" (status 1).
void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace quarnmark
