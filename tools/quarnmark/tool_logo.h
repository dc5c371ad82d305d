// The logo every subcommand starts its engine modules from.
#pragma once

#include <string>

#include "module/watermark_module.h"

namespace quarnmark {

// The Logo.bmp that the installed library reads: in the library's folder,
// found from the tool's own folder the way the install lays them out.
// invokedAs is the program's argv[0]. Empty when the tool cannot be found.
std::string DefaultLogoPath(const std::string &invokedAs);

// Starts module from the logo file; throws ToolError naming the file and
// why it is unusable (status 2).
void StartToolModule(quarn::WatermarkModule &module, const std::string &logoPath);

// A module stopped when it goes out of scope.
class ToolModule {
 public:
  explicit ToolModule(const std::string &logoPath) { StartToolModule(module_, logoPath); }
  ~ToolModule() { quarn::StopModule(module_); }
  ToolModule(const ToolModule &) = delete;
  ToolModule &operator=(const ToolModule &) = delete;
  quarn::WatermarkModule &operator*() { return module_; }

 private:
  quarn::WatermarkModule module_;
};

}  // namespace quarnmark
