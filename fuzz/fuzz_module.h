// A module started once from the default logo, shared by a fuzz target's
// runs, with the fast paths at the level QUARN_CPU asks for.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu/cpu_features.h"
#include "logo_file.h"
#include "module/watermark_module.h"
#include "platform/platform.h"

namespace quarn::fuzz {

inline WatermarkModule &FuzzModule() {
  static WatermarkModule module = [] {
    ChooseCpuLevel();
    WatermarkModule started;
    char path[] = "/tmp/quarn-fuzz-logo-XXXXXX";
    int fd = mkstemp(path);
    std::vector<uint8_t> logo = tools::MakeLogoFile(tools::DefaultLogoIndices().data());
    bool written = fd >= 0 && write(fd, logo.data(), logo.size()) ==
                                  static_cast<ssize_t>(logo.size());
    if (fd >= 0) close(fd);
    if (!written || StartModule(started, path) != StartupStatus::Ok) std::abort();
    unlink(path);
    return started;
  }();
  return module;
}

// The codec's warnings on hostile streams go nowhere, once for the run.
inline void SilenceNotices() {
  static const bool silenced =
      (PlatformSetNoticeHandler([](const char *, const char *, void *) {}, nullptr), true);
  (void)silenced;
}

}  // namespace quarn::fuzz
