// The one way the tool reports a failure: a message that names the file and
// the reason, and the exit status it leads to.
#pragma once

#include <stdexcept>
#include <string>

namespace quarnmark {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a still is not intact, or a save failed
constexpr int kExitUsage = 2;   // bad arguments, an unusable logo, a file that cannot be read

struct ToolError : std::runtime_error {
  ToolError(const std::string &message, int exitStatus)
      : std::runtime_error(message), status(exitStatus) {}
  int status;
};

inline ToolError UsageError(const std::string &message) {
  return ToolError(message, kExitUsage);
}

}  // namespace quarnmark
