// Pictures passed a row at a time: a JPEG's rows from the codec, a PNG's
// rows to libpng. A picture of any size then takes a few rows of memory, as
// the tamper map's picture of a still of 65500 pixels across must.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <png.h>

#include "plain_jpeg.h"

namespace quarnmark {

// A JPEG stream's rows as B, G, R, top first. Each call that enters the
// codec sets its own recovery point, so no jump crosses a frame of ours; a
// warning (damaged data) fails as an error does. The codec's memory is
// bounded by memoryLimit: a stream whose scans need more fails.
class JpegRows {
 public:
  JpegRows();
  ~JpegRows();
  JpegRows(const JpegRows &) = delete;
  JpegRows &operator=(const JpegRows &) = delete;

  // Reads the header and starts the decode. False with message set.
  bool Start(const uint8_t *stream, size_t length, size_t memoryLimit, std::string &message);
  int width() const { return static_cast<int>(codec_.output_width); }
  int height() const { return static_cast<int>(codec_.output_height); }
  // Decodes the next row into row, 3 x width bytes. False with message set.
  bool Read(uint8_t *row, std::string &message);

 private:
  quarn::plain::CodecErrors errors_;
  jpeg_decompress_struct codec_;
};

// An 8-bit RGB PNG written a row of B, G, R at a time, top first, straight
// to path, as libpng's simplified writer writes one. Until Finish succeeds
// the file is unfinished, and it is removed when the writer goes.
class PngRows {
 public:
  PngRows() = default;
  ~PngRows();
  PngRows(const PngRows &) = delete;
  PngRows &operator=(const PngRows &) = delete;

  // Creates path and writes the header. False with message set.
  bool Start(const std::string &path, int width, int height, std::string &message);
  bool Write(const uint8_t *row, std::string &message);
  bool Finish(std::string &message);

 private:
  static void OnError(png_structp png, png_const_charp text);
  static void OnWarning(png_structp, png_const_charp) {}

  std::string path_;
  std::FILE *file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  char error_[200] = {};
};

}  // namespace quarnmark
