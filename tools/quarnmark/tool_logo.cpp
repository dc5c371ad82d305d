/*
 * Finds the default Logo.bmp from where the tool itself lies and starts engine modules from a logo
 * file, turning each failure into a usage error, status 2.
 */
#include "tool_logo.h"

#include <filesystem>

#include "platform/program_platform.h"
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

std::string DefaultLogoPath(const std::string &invokedAs) {
  std::error_code failure;
  // Resolving symbolic links matters here: a tool started through a link must be located by its
  // real folder, not the link's. The error_code overload reports a failure without throwing.
  std::filesystem::path tool =
      std::filesystem::canonical(quarn::PlatformProgramFile(invokedAs), failure);
  if (failure || tool.empty()) return {};
  return (tool.parent_path() / QUARN_LOGO_FROM_TOOL / "Logo.bmp")
      .lexically_normal()
      .string();
}

void StartToolModule(quarn::WatermarkModule &module, const std::string &logoPath) {
  // DefaultLogoPath returns an empty path when it cannot find the tool; that becomes an error only
  // here, so --logo can still replace it.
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
