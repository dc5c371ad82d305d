/*
 * Converts between PNG data and packed rows of 8-bit samples through libpng's png_image. Each
 * operation starts from EmptyImage, gets the size from the picture or the PNG header, picks a
 * pixel format and lets libpng convert. Input that cannot be decoded ends in UsageError, output
 * that cannot be written in ToolError with kExitFailed.
 */
#include "png_file.h"

#include <png.h>

#include <cstring>

#include "tool_error.h"

namespace quarnmark {

namespace {

// libpng refuses a png_image without its version, and the opaque pointer must be null before the
// first call.
png_image EmptyImage() {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  return image;
}

void WritePng(const std::string &path, int width, int height, png_uint_32 format,
              const uint8_t *rows) {
  png_image image = EmptyImage();
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  // A row stride of 0 means rows without padding, so a 32 x 32 gray picture must supply 1024
  // bytes.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rows, 0, nullptr)) {
    throw ToolError(path + ": cannot write PNG (" + image.message + ")",
                    kExitFailed);
  }
}

}  // namespace

Picture DecodePng(const std::string &path, const std::vector<uint8_t> &file) {
  png_image image = EmptyImage();
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    throw UsageError(path + ": not a readable PNG (" + image.message + ")");
  }
  // Only the header has been read, so an oversized picture is refused before its buffer is
  // allocated.
  if (!FitsEngineFrame(image.width, image.height, 3)) {
    png_image_free(&image);
    throw UsageError(path + ": picture too large");
  }
  // Set before PNG_IMAGE_SIZE, which depends on it: 4 x 2 pixels of BGR take 24 bytes.
  image.format = PNG_FORMAT_BGR;
  Picture picture{static_cast<int>(image.width), static_cast<int>(image.height),
                  std::vector<uint8_t>(PNG_IMAGE_SIZE(image), 0)};
  // With no background given, libpng lays transparent pixels over what the buffer holds, so the
  // zero fill is what makes them black.
  if (!png_image_finish_read(&image, nullptr, picture.bgr.data(), 0, nullptr)) {
    throw UsageError(path + ": damaged PNG (" + image.message + ")");
  }
  return picture;
}

void WritePicturePng(const std::string &path, const Picture &picture) {
  WritePng(path, picture.width, picture.height, PNG_FORMAT_BGR, picture.bgr.data());
}

std::vector<uint8_t> EncodePicturePng(const Picture &picture) {
  png_image image = EmptyImage();
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.bgr.data(), 0, nullptr)) {
    throw ToolError(std::string("cannot encode a PNG (") + image.message + ")", kExitFailed);
  }
  std::vector<uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, picture.bgr.data(), 0,
                                 nullptr)) {
    throw ToolError(std::string("cannot encode a PNG (") + image.message + ")", kExitFailed);
  }
  png.resize(size);
  return png;
}

void WriteGrayPng(const std::string &path, int width, int height,
                  const std::vector<uint8_t> &gray) {
  WritePng(path, width, height, PNG_FORMAT_GRAY, gray.data());
}

}  // namespace quarnmark
