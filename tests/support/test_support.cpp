/*
 * Gives tests temporary folders, whole-file reads and writes, a started module and synthetic
 * pictures. Channel computes each picture byte from its position, channel, seed and the frame
 * size, for BGR and YUY2 frames alike. ComposePhotoJpeg joins the parts: it draws a frame and has
 * a started module compose it into a JPEG stream.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "grain_hash.h"
#include "module/random.h"
#include "still/jpeg_still_save.h"
#include "logo_file.h"

namespace quarn::testing {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
  // mkdtemp replaces the Xs in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports a failure without throwing, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> DefaultLogoBits() {
  std::vector<uint8_t> bits = tools::DefaultLogoIndices();
  // Index 0 becomes bit 1, any other index bit 0.
  for (uint8_t &b : bits) b = b == 0 ? 1 : 0;
  return bits;
}

StartedModule::StartedModule() {
  std::string logo = dir_.File("Logo.bmp");
  WriteBytes(logo, tools::MakeLogoFile(tools::DefaultLogoIndices().data()));
  if (StartModule(module_, logo.c_str()) != StartupStatus::Ok) {
    throw std::runtime_error("module did not start");
  }
}

StartedModule::~StartedModule() { StopModule(module_); }

namespace {

uint8_t Channel(int x, int y, int c, uint32_t seed, int width, int height) {
  double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
  double base = 110 + 70 * std::sin(6.0 * u + 2.0 * c + seed) *
                          std::cos(4.0 * v - c);
  // A bright disc with a hard edge, and fine noise like sensor grain.
  double dx = u - 0.6, dy = v - 0.4;
  // The radius is 0.2 of the width across and 0.2 of the height down, so the disc is an ellipse
  // unless the frame is square. It lifts channel 0 by 60, channel 1 by 30 and channel 2 not at
  // all.
  if (dx * dx + dy * dy < 0.04) base += 60 - 30 * c;
  base += static_cast<int>(tools::GrainHash(seed * 0x9E3779B9u + (y * 7919 + x) * 3 + c) % 25) - 12;
  // For c from 0 to 2 the sum stays between 110 - 70 - 12 = 28 and 110 + 70 + 60 + 12 = 252, so
  // the clamp matters only if the constants change.
  return static_cast<uint8_t>(base < 0 ? 0 : (base > 255 ? 255 : base));
}

}  // namespace

std::vector<uint8_t> ComposePhotoJpeg(WatermarkModule &module, int width, int height,
                                      int quality, uint32_t seed) {
  const std::vector<uint8_t> frame = MakePhotoFrame(width, height);
  // The seed sets only the generator's draws; the picture is the same for every seed.
  SeedRandom(seed);
  Embedding failure;
  const int32_t length = ComposeWatermarkedJpeg(
      module, frame.data(), Bgr24Frame(width, height, RowOrder::TopFirst), quality, failure);
  if (length <= 0) throw std::runtime_error("the JPEG still was not composed");
  return std::vector<uint8_t>(module.StreamBuffer.data, module.StreamBuffer.data + length);
}

std::vector<uint8_t> MakePhotoFrame(int width, int height, uint32_t seed) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        frame[(static_cast<size_t>(y) * width + x) * 3 + c] =
            Channel(x, y, c, seed, width, height);
      }
    }
  }
  return frame;
}

std::vector<uint8_t> MakePhotoYuy2(int width, int height, uint32_t seed) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      size_t at = (static_cast<size_t>(y) * width + x) * 2;
      frame[at] = Channel(x, y, 0, seed, width, height);
      // Two pixels share one chroma pair: the even one carries channel 1, the odd one channel 2,
      // both sampled at the even x. For x = 5 that is channel 2 at x = 4.
      frame[at + 1] = Channel(x & ~1, y, 1 + (x & 1), seed, width, height);
    }
  }
  return frame;
}

std::string BuiltLibraryPath() { return QUARN_BUILT_LIBRARY; }

}  // namespace quarn::testing
