/*
 * Starts the library's one module when the library is loaded, stops it on unload and hands it out
 * to callers. LibraryAttach sets gUsable as its last step, and UsableModule returns null while
 * that flag is false. A failed start of the module leaves its reason in gFailure, which the first
 * refused call shows as a notice.
 */
#include "api/library_lifecycle.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "cpu/cpu_features.h"
#include "module/random.h"
#include "platform/platform.h"
#include "platform/worker_threads.h"
#include "seal/claim_signer.h"

namespace quarn {

namespace {
WatermarkModule gModule;
bool gUsable = false;
char gFailure[768] = "";
// exchange sets this and returns the old value in one step, so of two threads refused together
// just one shows the notice.
std::atomic<bool> gFailureTold{false};

const char *StartupProblem(StartupStatus status) {
  switch (status) {
    case StartupStatus::OutOfMemory: return "finds no memory for its buffers";
    case StartupStatus::LogoUnreadable: return "is missing or cannot be read";
    // 54 header bytes, 256 palette entries of 4 bytes and 32 x 32 pixels: 54 + 1024 + 1024 = 2102.
    case StartupStatus::LogoTooShort: return "is shorter than a 32 x 32 8-bit BMP (2102 bytes)";
    case StartupStatus::LogoNotEightBit: return "is not an 8-bit BMP";
    case StartupStatus::Ok: break;
  }
  return "";
}

}  // namespace

bool LibraryAttach() {
  gUsable = false;
  ChooseCpuLevel();
  if (!StartCredentialsLibrary()) return false;
  try {
    std::string logoPath = PlatformJoinPath(PlatformLibraryFolder(), "Logo.bmp");
    if (logoPath.empty()) {
      std::snprintf(gFailure, sizeof gFailure,
                    "QuarnWatermark cannot start: the folder of its library file is unknown, "
                    "so its Logo.bmp cannot be found");
      return false;
    }
    const StartupStatus status = StartModule(gModule, logoPath.c_str());
    if (status != StartupStatus::Ok) {
      std::snprintf(gFailure, sizeof gFailure, "QuarnWatermark cannot start: its logo %s %s",
                    logoPath.c_str(), StartupProblem(status));
      return false;
    }
  } catch (...) {
    StopModule(gModule);
    std::snprintf(gFailure, sizeof gFailure, "QuarnWatermark cannot start: out of memory");
    return false;
  }
  SeedRandom(static_cast<uint32_t>(std::time(nullptr)));
  gUsable = true;
  return true;
}

void LibraryDetach() {
  // Cleared first, so that UsableModule gives out no module from here on; the workers stop before
  // the module does.
  gUsable = false;
  StopWorkerThreads();
  StopModule(gModule);
}

const char *LibraryAttachFailure() { return gFailure; }

WatermarkModule *UsableModule() {
  if (gUsable) return &gModule;
  // A library whose load could not be refused says why, once.
  if (!gFailureTold.exchange(true)) PlatformShowNotice("QuarnWatermark", gFailure);
  return nullptr;
}

}  // namespace quarn
