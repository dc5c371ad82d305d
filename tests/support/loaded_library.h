// The built shared library, copied into a folder of its own beside a chosen
// Logo.bmp and loaded with dlopen, as a host application would load it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarnWatermark.h"
#include "support/test_support.h"

namespace quarn::testing {

using EmbedJpgFn = decltype(&QuarnEmbedWatermark_Jpg);
using EmbedBmpFn = decltype(&QuarnEmbedWatermark_Bmp);
using ExtractFn = decltype(&QuarnExtractWatermark_Jpg);
using SetNoticeHandlerFn = decltype(&QuarnSetNoticeHandler);
using SetSealKeyFn = decltype(&QuarnSetSealKey);
using SetTrustedKeysFn = decltype(&QuarnSetTrustedKeys);
using VerifyStillFn = decltype(&QuarnVerifyStill);
using MapStillFn = decltype(&QuarnMapStill);
using SetTrustAnchorsFn = decltype(&QuarnSetTrustAnchors);

class LoadedLibrary {
 public:
  // logo: the Logo.bmp bytes to place beside the library, or none at all
  // when null.
  explicit LoadedLibrary(const std::vector<uint8_t> *logo);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary &) = delete;
  LoadedLibrary &operator=(const LoadedLibrary &) = delete;

  // Resolves a name exported by the library, or null.
  void *Symbol(const char *name) const;

  std::string File(const std::string &name) const { return dir_.File(name); }

  EmbedJpgFn embedJpg = nullptr;
  EmbedJpgFn embedJpgLoadLib = nullptr;
  ExtractFn extractJpg = nullptr;
  EmbedBmpFn embedBmp = nullptr;
  EmbedBmpFn embedBmpLoadLib = nullptr;
  ExtractFn extractBmp = nullptr;
  SetNoticeHandlerFn setNoticeHandler = nullptr;
  SetSealKeyFn setSealKey = nullptr;
  SetTrustedKeysFn setTrustedKeys = nullptr;
  VerifyStillFn verifyStill = nullptr;
  MapStillFn mapStill = nullptr;
  SetTrustAnchorsFn setTrustAnchors = nullptr;

 private:
  TempDir dir_;
  void *handle_ = nullptr;
};

// The default Logo.bmp bytes.
std::vector<uint8_t> DefaultLogoFile();

}  // namespace quarn::testing
