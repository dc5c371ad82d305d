// Pictures in input formats that quarnmark reads, made by writers other than
// the tool's own readers: PNG through libpng, PPM by hand. Header-only, for
// the tool's tests and the Windows tool's input writer alike.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quarn::testing {

// A binary PPM file of width x height pixels given in BGR order.
inline std::vector<uint8_t> PpmBytes(int width, int height, const std::vector<uint8_t> &bgr) {
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> file(header.begin(), header.end());
  for (size_t i = 0; i + 2 < bgr.size(); i += 3) {
    file.insert(file.end(), {bgr[i + 2], bgr[i + 1], bgr[i]});
  }
  return file;
}

// Writes width x height BGR pixels as a PNG file. Returns false when libpng
// cannot.
inline bool WritePngFile(const std::string &path, int width, int height,
                         const std::vector<uint8_t> &bgr) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGR;
  return png_image_write_to_file(&image, path.c_str(), 0, bgr.data(), 0, nullptr) != 0;
}

}  // namespace quarn::testing
