/*
 * Decodes a JPEG in memory, and writes a PNG file, one B, G, R row at a time. Both libraries
 * report a fatal error by a long jump, which each method catches with its own setjmp and turns
 * into false and a message. Start must succeed before any row is read or written. A PNG stays on
 * disk only if Finish succeeds; otherwise it is removed.
 */
#include "picture_rows.h"

#include <cerrno>
#include <cstring>

namespace quarnmark {

JpegRows::JpegRows() {
  // Zeroed, so that destroying it is safe before the codec created it.
  std::memset(&codec_, 0, sizeof codec_);
}

JpegRows::~JpegRows() { jpeg_destroy_decompress(&codec_); }

bool JpegRows::Start(const uint8_t *stream, size_t length, size_t memoryLimit,
                     std::string &message) {
  // Set before the codec is created, since creation can already fail through this handler.
  codec_.err = quarn::plain::StartCodecErrors(errors_, true);
  if (setjmp(errors_.recovery) != 0) {
    message = errors_.message;
    return false;
  }
  jpeg_create_decompress(&codec_);
  codec_.mem->max_memory_to_use = static_cast<long>(memoryLimit);
  // The codec reads from this memory without copying it, so stream must outlive the last Read.
  jpeg_mem_src(&codec_, stream, static_cast<unsigned long>(length));
  jpeg_read_header(&codec_, TRUE);
  // Must stand between reading the header, which sets a default, and starting, which fixes the
  // output format.
  codec_.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&codec_);
  return true;
}

bool JpegRows::Read(uint8_t *row, std::string &message) {
  // Set anew in each call: the jump point from Start is dead once Start has returned.
  if (setjmp(errors_.recovery) != 0) {
    message = errors_.message;
    return false;
  }
  JSAMPROW rows[1] = {row};
  jpeg_read_scanlines(&codec_, rows, 1);
  return true;
}

PngRows::~PngRows() {
  if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
  // A file still open is unfinished.
  if (file_ != nullptr) {
    std::fclose(file_);
    std::remove(path_.c_str());
  }
}

void PngRows::OnError(png_structp png, png_const_charp text) {
  auto *writer = static_cast<PngRows *>(png_get_error_ptr(png));
  std::snprintf(writer->error_, sizeof writer->error_, "%s", text);
  // libpng requires that an error handler does not return.
  png_longjmp(png, 1);
}

bool PngRows::Start(const std::string &path, int width, int height, std::string &message) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    message = std::strerror(errno);
    return false;
  }
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
  info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
  if (info_ == nullptr) {
    message = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png_)) != 0) {
    message = error_;
    return false;
  }
  png_init_io(png_, file_);
  png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png_, info_);
  // The file stores R, G, B; this makes libpng swap the rows it is given.
  png_set_bgr(png_);
  return true;
}

bool PngRows::Write(const uint8_t *row, std::string &message) {
  if (setjmp(png_jmpbuf(png_)) != 0) {
    message = error_;
    return false;
  }
  // libpng's row type is not const, but writing only reads it.
  png_write_row(png_, const_cast<png_bytep>(row));
  return true;
}

bool PngRows::Finish(std::string &message) {
  if (setjmp(png_jmpbuf(png_)) != 0) {
    message = error_;
    return false;
  }
  png_write_end(png_, nullptr);
  std::FILE *file = file_;
  // Cleared first, so that the destructor cannot close the file again. fclose flushes the last
  // bytes and may fail, for example on a full disk.
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    message = std::strerror(errno);
    std::remove(path_.c_str());
    return false;
  }
  return true;
}

}  // namespace quarnmark
