// Helpers shared by the tests: temporary folders, files, frames and a
// started module with the default logo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "frame/frame_layout.h"
#include "module/embedding.h"
#include "module/watermark_module.h"

namespace quarn {
// Failed expectations name the status.
inline void PrintTo(EmbedStatus status, std::ostream *out) {
  *out << DescribeEmbedStatus(status);
}
}  // namespace quarn

namespace quarn::testing {

// A fresh folder removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  std::string File(const std::string &name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);

// The default logo's bits as start-up derives them (1 = stroke).
std::vector<uint8_t> DefaultLogoBits();

// A module started from the default logo, stopped when it dies.
class StartedModule {
 public:
  StartedModule();
  ~StartedModule();
  StartedModule(const StartedModule &) = delete;
  StartedModule &operator=(const StartedModule &) = delete;
  WatermarkModule &operator*() { return module_; }
  WatermarkModule *operator->() { return &module_; }

 private:
  TempDir dir_;
  WatermarkModule module_;
};

// A deterministic photo-like 24-bit B, G, R frame: smooth gradients, edges
// and fine texture, so that it has plenty of carriers.
std::vector<uint8_t> MakePhotoFrame(int width, int height, uint32_t seed = 1);

// A deterministic packed 4:2:2 frame of the same kind.
std::vector<uint8_t> MakePhotoYuy2(int width, int height, uint32_t seed = 1);

// A 24-bit B, G, R frame whose rows stand in the given order.
constexpr FrameLayout Bgr24Frame(int width, int height, RowOrder rows) {
  return FrameLayout{width, height, PixelFormat::Bgr24, rows};
}

// A JPEG still of the photo frame as module composes it (trailer and seal
// included), the generator seeded first so that two modules write the same
// watermark.
std::vector<uint8_t> ComposePhotoJpeg(WatermarkModule &module, int width, int height,
                                      int quality, uint32_t seed);

// Folder of the built shared library and its default Logo.bmp.
std::string BuiltLibraryPath();

}  // namespace quarn::testing
