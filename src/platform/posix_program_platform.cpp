// A program's needs of a POSIX system.
#include "platform/program_platform.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quarn {

namespace {

bool IsProgram(const std::filesystem::path &candidate) {
  using std::filesystem::perms;
  std::error_code failure;
  auto status = std::filesystem::status(candidate, failure);
  return !failure && std::filesystem::is_regular_file(status) &&
         (status.permissions() & (perms::owner_exec | perms::group_exec |
                                  perms::others_exec)) != perms::none;
}

}  // namespace

// argv[0] when it holds a folder, else the first program of that name along
// PATH, as the shell found it.
std::string PlatformProgramFile(const std::string &invokedAs) {
  if (invokedAs.find('/') != std::string::npos) return invokedAs;
  const char *path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = std::min(folders.find(':', start), folders.size());
    std::string folder = folders.substr(start, end - start);
    std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? "." : folder) / invokedAs;
    if (IsProgram(candidate)) return candidate.string();
    start = end + 1;
  }
  return {};
}

bool PlatformIsTerminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

}  // namespace quarn
