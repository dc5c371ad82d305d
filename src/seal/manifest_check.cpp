#include "seal/manifest_check.h"

#include <cstring>

namespace quarn {

bool SetTrustAnchors(TrustAnchors &anchors, const char *pem) {
  ReleaseTrustAnchors(anchors);
  return pem == nullptr;
}

ManifestCheck CheckJpegManifest(const SealKeys &, const uint8_t *, size_t) {
  return ManifestCheck{};
}

ManifestCheck CheckSidecarManifest(const SealKeys &, const uint8_t *, size_t,
                                   const uint8_t *, uint64_t) {
  return ManifestCheck{};
}

std::string ManifestSidecarPath(const char *stillPath) {
  std::string path(stillPath);
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  const bool hasExtension =
      dot != std::string::npos && dot > 0 &&
      (slash == std::string::npos || dot > slash + 1);
  if (hasExtension) path.erase(dot);
  return path + ".c2pa";
}

}  // namespace quarn
