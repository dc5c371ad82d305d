// Reading a still's sidecar manifest store (ManifestSidecarPath) for its
// check: bounded by kMostSidecarStoreBytes, and never through a link, so
// that a name planted beside a still cannot lend it another file's store.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

enum class SidecarRead {
  Missing,      // no sidecar: the still carries no store there
  Read,         // the whole store is in the caller's room
  Refused,      // a link, not a regular file, longer than the bound, or
                // unreadable: a sidecar that cannot be the still's store
  OutOfMemory,
};

// The store read from the sidecar of the still at stillPath, in memory from
// the engine's allocation point; released when it goes.
class SidecarStore {
 public:
  SidecarStore() = default;
  ~SidecarStore();
  SidecarStore(const SidecarStore &) = delete;
  SidecarStore &operator=(const SidecarStore &) = delete;

  SidecarRead Read(const char *stillPath);
  const uint8_t *bytes() const { return bytes_; }
  size_t length() const { return length_; }

 private:
  uint8_t *bytes_ = nullptr;
  size_t length_ = 0;
};

}  // namespace quarn
