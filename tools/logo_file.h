// Writes 32 x 32 8-bit palettized logo files as the library reads them.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quarn::tools {

// indices: 1024 palette indices, bottom row first. The palette is a gray
// ramp, index i the gray level i (or 255 - i when inverted).
inline std::vector<uint8_t> MakeLogoFile(const uint8_t *indices,
                                         bool invertedPalette = false) {
  std::vector<uint8_t> file(1078 + 1024, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 1078);
  put32(14, 40);
  put32(18, 32);
  put32(22, 32);
  file[26] = 1;
  file[28] = 8;
  put32(34, 1024);
  put32(46, 256);
  for (int i = 0; i < 256; ++i) {
    uint8_t gray = static_cast<uint8_t>(invertedPalette ? 255 - i : i);
    file[54 + 4 * i] = file[55 + 4 * i] = file[56 + 4 * i] = gray;
  }
  for (int i = 0; i < 1024; ++i) file[1078 + i] = indices[i];
  return file;
}

// The project's default mark: a black "Q" (index 0) on white (index 255),
// asymmetric so that a flipped or rotated logo is plain to see.
inline std::vector<uint8_t> DefaultLogoIndices() {
  std::vector<uint8_t> indices(1024, 255);
  for (int row = 0; row < 32; ++row) {      // row 0 is the top of the mark
    for (int col = 0; col < 32; ++col) {
      double dx = col - 15.5, dy = row - 14.5;
      double r = std::sqrt(dx * dx + dy * dy);
      bool ring = r >= 8.0 && r <= 12.0;
      // The tail runs from inside the ring down to the lower right corner.
      double along = (dx + dy) / std::sqrt(2.0), across = (dx - dy) / std::sqrt(2.0);
      bool tail = along >= 6.0 && along <= 20.0 && std::fabs(across) <= 1.6 &&
                  row < 31 && col < 31;
      if (ring || tail) indices[(31 - row) * 32 + col] = 0;
    }
  }
  return indices;
}

}  // namespace quarn::tools
