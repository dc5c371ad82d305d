// Whole files read and written by the tool, with the system's reason for a
// failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnmark {

// Reads the file's first `limit` bytes (all of a shorter file). On failure
// returns false and the system's reason, e.g. "No such file or directory".
bool TryReadFile(const std::string &path, size_t limit,
                 std::vector<uint8_t> &bytes, std::string &reason);

// As TryReadFile, throwing ToolError "PATH: REASON" (status 2).
std::vector<uint8_t> ReadFileBytes(const std::string &path,
                                   size_t limit = SIZE_MAX);

// Creates or replaces the file; throws ToolError "PATH: REASON" (status 1).
void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace quarnmark
