#include "jpeg_file.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>

#include <jpeglib.h>

#include "tool_error.h"

namespace quarnmark {

namespace {

struct ErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf recovery;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ExitToRecovery(j_common_ptr codec) {
  auto *errors = reinterpret_cast<ErrorManager *>(codec->err);
  errors->standard.format_message(codec, errors->message);
  std::longjmp(errors->recovery, 1);
}

// A damaged input must not become a still quietly patched by the codec.
void FailOnWarning(j_common_ptr codec, int level) {
  if (level < 0) ExitToRecovery(codec);
}

ErrorManager *InstallErrors(ErrorManager &errors) {
  jpeg_std_error(&errors.standard);
  errors.standard.error_exit = ExitToRecovery;
  errors.standard.emit_message = FailOnWarning;
  errors.message[0] = '\0';
  return &errors;
}

// Objects touched after the recovery point live in the caller's frame, so
// nothing here is left indeterminate by the jump.
bool DecodeInto(const std::vector<uint8_t> &file, Picture &picture,
                ErrorManager &errors) {
  jpeg_decompress_struct codec{};
  codec.err = &InstallErrors(errors)->standard;
  if (setjmp(errors.recovery)) {
    jpeg_destroy_decompress(&codec);
    return false;
  }
  jpeg_create_decompress(&codec);
  jpeg_mem_src(&codec, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&codec, TRUE);
  if (!FitsEngineFrame(codec.image_width, codec.image_height, 3)) {
    std::snprintf(errors.message, sizeof errors.message, "picture too large");
    jpeg_destroy_decompress(&codec);
    return false;
  }
  codec.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&codec);
  picture.width = static_cast<int>(codec.output_width);
  picture.height = static_cast<int>(codec.output_height);
  picture.bgr.assign(static_cast<size_t>(picture.width) * picture.height * 3, 0);
  while (codec.output_scanline < codec.output_height) {
    JSAMPROW row = picture.bgr.data() +
                   static_cast<size_t>(codec.output_scanline) * picture.width * 3;
    jpeg_read_scanlines(&codec, &row, 1);
  }
  jpeg_finish_decompress(&codec);
  jpeg_destroy_decompress(&codec);
  return true;
}

bool EncodeInto(const Picture &picture, int quality, unsigned char *&stream,
                unsigned long &length, ErrorManager &errors) {
  jpeg_compress_struct codec{};
  codec.err = &InstallErrors(errors)->standard;
  if (setjmp(errors.recovery)) {
    jpeg_destroy_compress(&codec);
    return false;
  }
  jpeg_create_compress(&codec);
  jpeg_mem_dest(&codec, &stream, &length);
  codec.image_width = static_cast<JDIMENSION>(picture.width);
  codec.image_height = static_cast<JDIMENSION>(picture.height);
  codec.input_components = 3;
  codec.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, quality, TRUE);
  jpeg_start_compress(&codec, TRUE);
  while (codec.next_scanline < codec.image_height) {
    // The codec's row type is not const, but compression only reads it.
    auto row = const_cast<JSAMPROW>(picture.bgr.data() +
                                    static_cast<size_t>(codec.next_scanline) *
                                        picture.width * 3);
    jpeg_write_scanlines(&codec, &row, 1);
  }
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  return true;
}

bool CropInto(const std::vector<uint8_t> &file, int rows, unsigned char *&stream,
              unsigned long &length, ErrorManager &errors) {
  jpeg_decompress_struct source{};
  jpeg_compress_struct cropped{};
  source.err = &InstallErrors(errors)->standard;
  cropped.err = source.err;
  if (setjmp(errors.recovery)) {
    jpeg_destroy_compress(&cropped);
    jpeg_destroy_decompress(&source);
    return false;
  }
  jpeg_create_decompress(&source);
  jpeg_create_compress(&cropped);
  jpeg_mem_src(&source, file.data(), static_cast<unsigned long>(file.size()));
  for (int m = 1; m < 16; ++m) jpeg_save_markers(&source, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&source, TRUE);
  jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&source);
  jpeg_copy_critical_parameters(&source, &cropped);
  cropped.image_height -= static_cast<JDIMENSION>(rows);
  jpeg_mem_dest(&cropped, &stream, &length);
  jpeg_write_coefficients(&cropped, coefficients);
  // Right after the JFIF header, where the writer of the still put them.
  for (jpeg_saved_marker_ptr m = source.marker_list; m != nullptr; m = m->next) {
    jpeg_write_marker(&cropped, m->marker, m->data, m->data_length);
  }
  jpeg_finish_compress(&cropped);
  jpeg_finish_decompress(&source);
  jpeg_destroy_compress(&cropped);
  jpeg_destroy_decompress(&source);
  return true;
}

}  // namespace

std::vector<uint8_t> CropJpegBottomRows(const std::vector<uint8_t> &stream, int rows) {
  unsigned char *out = nullptr;
  unsigned long length = 0;
  ErrorManager errors;
  const bool ok = CropInto(stream, rows, out, length, errors);
  std::vector<uint8_t> bytes;
  if (ok) bytes.assign(out, out + length);
  std::free(out);
  if (!ok) {
    throw ToolError(std::string("cannot crop JPEG (") + errors.message + ")", kExitFailed);
  }
  return bytes;
}

Picture DecodeJpeg(const std::string &path, const std::vector<uint8_t> &file) {
  Picture picture;
  ErrorManager errors;
  if (!DecodeInto(file, picture, errors)) {
    throw UsageError(path + ": cannot decode JPEG (" + errors.message + ")");
  }
  return picture;
}

std::vector<uint8_t> EncodeJpeg(const Picture &picture, int quality) {
  unsigned char *stream = nullptr;
  unsigned long length = 0;
  ErrorManager errors;
  bool ok = EncodeInto(picture, quality, stream, length, errors);
  std::vector<uint8_t> bytes;
  if (ok) bytes.assign(stream, stream + length);
  std::free(stream);
  if (!ok) {
    throw ToolError(std::string("cannot encode JPEG (") + errors.message + ")",
                    kExitFailed);
  }
  return bytes;
}

}  // namespace quarnmark
