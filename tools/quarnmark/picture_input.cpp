#include "picture_input.h"

#include <stb_image.h>

#include <cstring>
#include <memory>

#include "file_bytes.h"
#include "jpeg_file.h"
#include "png_file.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

bool StartsWith(const std::vector<uint8_t> &file, const char *magic) {
  size_t n = std::strlen(magic);
  return file.size() >= n && std::memcmp(file.data(), magic, n) == 0;
}

// PPM and BMP through stb_image, which gives R, G, B rows top first.
Picture DecodeWithStb(const std::string &path, const std::vector<uint8_t> &file) {
  if (file.size() > INT32_MAX) throw UsageError(path + ": picture too large");
  int width = 0, height = 0, channels = 0;
  const auto length = static_cast<int>(file.size());
  if (!stbi_info_from_memory(file.data(), length, &width, &height, &channels)) {
    throw UsageError(path + ": cannot decode (" + stbi_failure_reason() + ")");
  }
  if (!FitsEngineFrame(width, height, 3)) {
    throw UsageError(path + ": picture too large");
  }
  std::unique_ptr<stbi_uc, void (*)(void *)> rgb(
      stbi_load_from_memory(file.data(), length, &width, &height, &channels, 3),
      stbi_image_free);
  if (!rgb) {
    throw UsageError(path + ": cannot decode (" + stbi_failure_reason() + ")");
  }
  Picture picture{width, height, {}};
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  picture.bgr.assign(rgb.get(), rgb.get() + bytes);
  for (size_t i = 0; i < bytes; i += 3) std::swap(picture.bgr[i], picture.bgr[i + 2]);
  return picture;
}

}  // namespace

Picture ReadPicture(const std::string &path) {
  std::vector<uint8_t> file = ReadFileBytes(path);
  if (StartsWith(file, "\x89PNG\r\n\x1a\n")) return DecodePng(path, file);
  if (StartsWith(file, "\xFF\xD8")) return DecodeJpeg(path, file);
  if (StartsWith(file, "P5") || StartsWith(file, "P6") || StartsWith(file, "BM")) {
    return DecodeWithStb(path, file);
  }
  throw UsageError(path + ": not a PNG, JPEG, PPM or BMP picture");
}

RawFrame ReadRawFrame(const std::string &path, RawKind kind, int width,
                      int height) {
  const int bytesPerPixel = kind == RawKind::Bgr24 ? 3 : 2;
  if (!FitsEngineFrame(width, height, 3)) {
    throw UsageError(path + ": frame size too large");
  }
  const auto expected = static_cast<size_t>(width) * height * bytesPerPixel;
  RawFrame frame{kind, width, height, ReadFileBytes(path, expected + 1)};
  if (frame.bytes.size() != expected) {
    const std::string found = frame.bytes.size() > expected
                                  ? "more than " + std::to_string(expected)
                                  : std::to_string(frame.bytes.size());
    throw UsageError(path + ": " + found + " bytes, but a " +
                     std::to_string(width) + "x" + std::to_string(height) +
                     (kind == RawKind::Bgr24 ? " bgr24" : " yuy2") +
                     " frame is " + std::to_string(expected) + " bytes");
  }
  return frame;
}

}  // namespace quarnmark
