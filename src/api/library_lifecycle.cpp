#include "api/library_lifecycle.h"

#include <ctime>
#include <string>

#include "cpu/cpu_features.h"
#include "module/random.h"
#include "platform/platform.h"
#include "seal/claim_signer.h"

namespace quarn {

namespace {
WatermarkModule gModule;
bool gUsable = false;
}  // namespace

bool LibraryAttach() {
  gUsable = false;
  ChooseCpuLevel();
  if (!StartCredentialsLibrary()) return false;
  try {
    std::string logoPath = PlatformJoinPath(PlatformLibraryFolder(), "Logo.bmp");
    if (logoPath.empty() ||
        StartModule(gModule, logoPath.c_str()) != StartupStatus::Ok) {
      return false;
    }
  } catch (...) {
    StopModule(gModule);
    return false;
  }
  SeedRandom(static_cast<uint32_t>(std::time(nullptr)));
  gUsable = true;
  return true;
}

void LibraryDetach() {
  gUsable = false;
  StopModule(gModule);
}

WatermarkModule *UsableModule() { return gUsable ? &gModule : nullptr; }

}  // namespace quarn
