/*
 * Copies the built library into a temporary folder, loads the copy and resolves its exports into
 * typed pointers for tests to call. The pointers are good only while the object lives, since the
 * destructor unloads the library.
 */
#include "support/loaded_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include "logo_file.h"

namespace quarn::testing {

LoadedLibrary::LoadedLibrary(const std::vector<uint8_t> *logo) {
  // A name of its own, so that each copy is loaded afresh and runs start-up.
  std::string copy = dir_.File("libQuarnWatermark.so");
  std::filesystem::copy_file(BuiltLibraryPath(), copy);
  // Written before the load, so that the file is already there when dlopen runs the library's
  // start-up.
  if (logo != nullptr) WriteBytes(dir_.File("Logo.bmp"), *logo);
  // RTLD_NOW turns an unresolved symbol into a failure here instead of at a later call; RTLD_LOCAL
  // keeps one copy's exports from satisfying another library's lookups.
  handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(dlerror());
  embedJpg = reinterpret_cast<EmbedJpgFn>(Symbol("QuarnEmbedWatermark_Jpg"));
  embedJpgLoadLib =
      reinterpret_cast<EmbedJpgFn>(Symbol("QuarnEmbedWatermark_Jpg_LoadLib"));
  extractJpg = reinterpret_cast<ExtractFn>(Symbol("QuarnExtractWatermark_Jpg"));
  embedBmp = reinterpret_cast<EmbedBmpFn>(Symbol("QuarnEmbedWatermark_Bmp"));
  embedBmpLoadLib =
      reinterpret_cast<EmbedBmpFn>(Symbol("QuarnEmbedWatermark_Bmp_LoadLib"));
  extractBmp = reinterpret_cast<ExtractFn>(Symbol("QuarnExtractWatermark_Bmp"));
  setNoticeHandler =
      reinterpret_cast<SetNoticeHandlerFn>(Symbol("QuarnSetNoticeHandler"));
  setSealKey = reinterpret_cast<SetSealKeyFn>(Symbol("QuarnSetSealKey"));
  setTrustedKeys = reinterpret_cast<SetTrustedKeysFn>(Symbol("QuarnSetTrustedKeys"));
  verifyStill = reinterpret_cast<VerifyStillFn>(Symbol("QuarnVerifyStill"));
  mapStill = reinterpret_cast<MapStillFn>(Symbol("QuarnMapStill"));
  setTrustAnchors = reinterpret_cast<SetTrustAnchorsFn>(Symbol("QuarnSetTrustAnchors"));
}

LoadedLibrary::~LoadedLibrary() {
  // Runs before dir_ is destroyed, so the library is unloaded before its file is removed.
  if (handle_ != nullptr) dlclose(handle_);
}

void *LoadedLibrary::Symbol(const char *name) const {
  return dlsym(handle_, name);
}

std::vector<uint8_t> DefaultLogoFile() {
  return tools::MakeLogoFile(tools::DefaultLogoIndices().data());
}

}  // namespace quarn::testing
