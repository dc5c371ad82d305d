// Writes one picture as the four kinds of input that quarnmark embeds from,
// each by a writer other than the tool's own readers: in.png (libpng),
// in.jpg (the plain codec), in.ppm and in.bmp (bottom-up 24-bit). Built for
// Linux by scripts/test-windows.sh; quarnmark.exe reads them under Wine.
//
//   write_pictures DIR
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>  // after the headers it needs: size_t, FILE

#include "exchange_stills.h"
#include "support/input_pictures.h"

namespace {

constexpr int kWidth = 142, kHeight = 98;  // BMP rows need padding

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

void Put32(std::vector<uint8_t> &file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool WriteBmp(const std::string &path, const std::vector<uint8_t> &bgr) {
  const size_t stride = (kWidth * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> file(54 + stride * kHeight);
  file[0] = 'B', file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, 54);
  Put32(file, 14, 40);
  Put32(file, 18, kWidth);
  Put32(file, 22, kHeight);
  file[26] = 1, file[28] = 24;
  Put32(file, 34, static_cast<uint32_t>(stride * kHeight));
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(&file[54 + stride * (kHeight - 1 - y)], &bgr[static_cast<size_t>(y) * kWidth * 3],
                kWidth * 3);
  }
  return WriteFile(path, file);
}

// The codec's default error exit ends the program, which is what a helper
// wants on a failure.
bool WriteJpeg(const std::string &path, const std::vector<uint8_t> &bgr) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(kWidth * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t *from = &bgr[static_cast<size_t>(cinfo.next_scanline) * kWidth * 3];
    for (int x = 0; x < kWidth * 3; x += 3) row[x] = from[x + 2], row[x + 1] = from[x + 1], row[x + 2] = from[x];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_pictures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<uint8_t> bgr = quarn::exchange::BgrFrame(kWidth, kHeight, 41);
  bool ok = quarn::testing::WritePngFile(dir + "/in.png", kWidth, kHeight, bgr) &&
            WriteJpeg(dir + "/in.jpg", bgr) &&
            WriteFile(dir + "/in.ppm", quarn::testing::PpmBytes(kWidth, kHeight, bgr)) &&
            WriteBmp(dir + "/in.bmp", bgr);
  if (!ok) std::fprintf(stderr, "write_pictures: cannot write the pictures into %s\n", argv[1]);
  return ok ? 0 : 1;
}
