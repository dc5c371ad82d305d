#include "seal/sidecar_store.h"

#include <string>

#include "module/module_memory.h"
#include "platform/platform.h"
#include "seal/manifest_check.h"

namespace quarn {

SidecarStore::~SidecarStore() { ReleaseBytes(bytes_); }

SidecarRead SidecarStore::Read(const char *stillPath) {
  const std::string path = ManifestSidecarPath(stillPath);
  ReadableFile file;
  const UnlinkedOpen opened = PlatformOpenUnlinked(path.c_str(), file);
  if (opened != UnlinkedOpen::Opened) {
    return opened == UnlinkedOpen::Missing ? SidecarRead::Missing : SidecarRead::Refused;
  }
  SidecarRead outcome = SidecarRead::Refused;
  // An empty file holds no store; a longer one than the bound is refused
  // before any memory is taken for it.
  if (file.length > 0 && static_cast<uint64_t>(file.length) <= kMostSidecarStoreBytes) {
    const auto n = static_cast<size_t>(file.length);
    auto *room = static_cast<uint8_t *>(AllocateBytes(n));
    if (room == nullptr) {
      outcome = SidecarRead::OutOfMemory;
    } else if (PlatformReadAt(file, 0, room, n)) {
      ReleaseBytes(bytes_);
      bytes_ = room;
      length_ = n;
      outcome = SidecarRead::Read;
    } else {
      ReleaseBytes(room);
    }
  }
  PlatformClose(file);
  return outcome;
}

}  // namespace quarn
