// What the Windows DLL and the Linux library exchange: the same frames,
// saved under the same names by each, and the logo that every still must
// give back. Shared by the Windows test program and its Linux partner, so
// both sides write from identical bytes and a BMP still written by one build
// must equal, byte for byte, the one written by the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "logo_file.h"

namespace quarn::exchange {

// A picture with texture at several scales, so that a JPEG of it has many
// carrier coefficients; the same bytes on every platform (integers only).
inline uint8_t Sample(int x, int y, int channel, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^
               static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(channel + 1) * 83492791u ^ seed * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  int smooth = (x * 3 + y * 2 + channel * 40) % 256;
  int wave = ((x / 4 + y / 3) % 2) * 60;
  int noise = static_cast<int>(h % 48);
  int v = smooth / 2 + wave + noise + 20;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

inline std::vector<uint8_t> BgrFrame(int width, int height, uint32_t seed = 1) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        frame[(static_cast<size_t>(y) * width + x) * 3 + c] = Sample(x, y, c, seed);
  return frame;
}

// YUY2: Y per pixel, Cb and Cr shared by each pair.
inline std::vector<uint8_t> Yuy2Frame(int width, int height, uint32_t seed = 1) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      size_t at = (static_cast<size_t>(y) * width + x) * 2;
      frame[at] = Sample(x, y, 0, seed);
      frame[at + 1] = Sample(x & ~1, y, 1 + (x & 1), seed);
    }
  return frame;
}

// One still of the exchange: its file name and how it is made.
struct StillCase {
  std::string name;
  bool jpeg;
  bool packed;
  bool bottomUp;
  int width;
  int height;
};

inline std::vector<StillCase> ExchangeCases() {
  std::vector<StillCase> cases;
  for (bool jpeg : {false, true})
    for (bool packed : {false, true})
      for (bool bottomUp : {false, true}) {
        int width = packed ? 142 : 96, height = packed ? 98 : 64;
        std::string name = std::string(packed ? "yuy2" : "bgr") +
                           (bottomUp ? "-bottomup" : "-topdown") +
                           (jpeg ? ".jpg" : ".bmp");
        cases.push_back({name, jpeg, packed, bottomUp, width, height});
      }
  return cases;
}

inline std::vector<uint8_t> FrameFor(const StillCase &still) {
  return still.packed ? Yuy2Frame(still.width, still.height)
                      : BgrFrame(still.width, still.height);
}

inline constexpr int kJpegQuality = 85;

// The logo's 1024 bits as start-up reduces the default Logo.bmp: 1 where
// the palette index lies below the truncated mean.
inline std::vector<uint8_t> DefaultLogoBits() {
  std::vector<uint8_t> indices = tools::DefaultLogoIndices();
  uint32_t sum = 0;
  for (uint8_t v : indices) sum += v;
  uint32_t mean = sum / 1024;
  std::vector<uint8_t> bits(1024);
  for (int i = 0; i < 1024; ++i) bits[i] = indices[i] < mean ? 1 : 0;
  return bits;
}

}  // namespace quarn::exchange
