#include "tool_logo.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tool_error.h"

namespace quarnmark {

namespace {

const char *DescribeStartupStatus(quarn::StartupStatus status) {
  switch (status) {
    case quarn::StartupStatus::Ok: return "usable";
    case quarn::StartupStatus::OutOfMemory: return "out of memory";
    case quarn::StartupStatus::LogoUnreadable: return "missing or unreadable";
    case quarn::StartupStatus::LogoTooShort: return "shorter than 2102 bytes";
    case quarn::StartupStatus::LogoNotEightBit: return "not an 8-bit BMP";
  }
  return "unusable";
}

}  // namespace

namespace {

bool IsProgram(const std::filesystem::path &candidate) {
  using std::filesystem::perms;
  std::error_code failure;
  auto status = std::filesystem::status(candidate, failure);
  return !failure && std::filesystem::is_regular_file(status) &&
         (status.permissions() & (perms::owner_exec | perms::group_exec |
                                  perms::others_exec)) != perms::none;
}

// The tool's own file: argv[0] when it holds a folder, else the first
// program of that name along PATH, as the shell found it.
std::filesystem::path ToolFile(const std::string &invokedAs) {
  if (invokedAs.find('/') != std::string::npos) return invokedAs;
  const char *path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = std::min(folders.find(':', start), folders.size());
    std::string folder = folders.substr(start, end - start);
    std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? "." : folder) / invokedAs;
    if (IsProgram(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string DefaultLogoPath(const std::string &invokedAs) {
  std::error_code failure;
  std::filesystem::path tool =
      std::filesystem::canonical(ToolFile(invokedAs), failure);
  if (failure || tool.empty()) return {};
  return (tool.parent_path() / QUARN_LOGO_FROM_TOOL / "Logo.bmp")
      .lexically_normal()
      .string();
}

void StartToolModule(quarn::WatermarkModule &module, const std::string &logoPath) {
  if (logoPath.empty()) {
    throw UsageError(
        "cannot locate the default Logo.bmp (the tool's own folder is unknown); "
        "name one with --logo FILE");
  }
  quarn::StartupStatus status = quarn::StartModule(module, logoPath.c_str());
  if (status != quarn::StartupStatus::Ok) {
    throw UsageError("logo " + logoPath + ": " + DescribeStartupStatus(status));
  }
}

}  // namespace quarnmark
