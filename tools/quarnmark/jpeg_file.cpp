/*
 * Crops a JPEG in its coefficients, and decodes and encodes pictures through the plain codec,
 * turning codec failures into the tool's exceptions. CropJpegBottomRows holds the output buffer
 * and error state while CropInto does the libjpeg work, because libjpeg's errors leave that
 * function by a jump.
 */
#include "jpeg_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "plain_jpeg.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

// The stream buffer and its length live in the caller's frame, so that the
// jump leaves nothing indeterminate that is read after it.
bool CropInto(const std::vector<uint8_t> &file, int rows, bool keepSegments,
              unsigned char *&stream, unsigned long &length,
              quarn::plain::CodecErrors &errors) {
  // Zeroed so that the recovery branch can destroy both objects even when the jump comes before
  // one was created: libjpeg's destroy skips a null memory manager.
  jpeg_decompress_struct source{};
  jpeg_compress_struct cropped{};
  source.err = quarn::plain::StartCodecErrors(errors, true);
  // Both codecs share one error manager, so a failure in either lands at the setjmp below.
  cropped.err = source.err;
  if (setjmp(errors.recovery)) {
    jpeg_destroy_compress(&cropped);
    jpeg_destroy_decompress(&source);
    return false;
  }
  jpeg_create_decompress(&source);
  jpeg_create_compress(&cropped);
  jpeg_mem_src(&source, file.data(), static_cast<unsigned long>(file.size()));
  // Has to precede jpeg_read_header, which drops markers nobody asked to save. It starts at APP1
  // because libjpeg writes a JFIF APP0 itself.
  for (int m = 1; keepSegments && m < 16; ++m) {
    jpeg_save_markers(&source, JPEG_APP0 + m, 0xFFFF);
  }
  jpeg_read_header(&source, TRUE);
  jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&source);
  jpeg_copy_critical_parameters(&source, &cropped);
  // The coefficient arrays stay whole; the smaller height makes the compressor stop early, 480 -
  // 32 giving 448 lines. The subtraction is unsigned, so rows must be below the height.
  cropped.image_height -= static_cast<JDIMENSION>(rows);
  jpeg_mem_dest(&cropped, &stream, &length);
  jpeg_write_coefficients(&cropped, coefficients);
  // Right after the JFIF header, where the writer of the still put them.
  for (jpeg_saved_marker_ptr m = source.marker_list; m != nullptr; m = m->next) {
    jpeg_write_marker(&cropped, m->marker, m->data, m->data_length);
  }
  // The coefficients are actually read and coded here, out of the source's arrays, so the source
  // must not be finished or destroyed earlier.
  jpeg_finish_compress(&cropped);
  jpeg_finish_decompress(&source);
  jpeg_destroy_compress(&cropped);
  jpeg_destroy_decompress(&source);
  return true;
}

}  // namespace

std::vector<uint8_t> CropJpegBottomRows(const std::vector<uint8_t> &stream, int rows,
                                        bool keepSegments) {
  unsigned char *out = nullptr;
  unsigned long length = 0;
  // Lives here because its message is still read after CropInto has returned.
  quarn::plain::CodecErrors errors;
  const bool ok = CropInto(stream, rows, keepSegments, out, length, errors);
  std::vector<uint8_t> bytes;
  if (ok) bytes.assign(out, out + length);
  std::free(out);
  if (!ok) {
    throw ToolError(std::string("cannot crop JPEG (") + errors.message + ")", kExitFailed);
  }
  return bytes;
}

Picture DecodeJpeg(const std::string &path, const std::vector<uint8_t> &file) {
  // A damaged input must not become a still quietly patched by the codec,
  // and the picture must fit the engine's frames.
  quarn::plain::DecompressOptions options;
  options.space = JCS_EXT_BGR;
  options.warningsFail = true;
  options.maxPixelBytes = INT32_MAX;
  Picture picture;
  quarn::plain::Samples shape{};
  std::string message;
  if (!quarn::plain::Decompress(file.data(), file.size(), options, picture.bgr, shape,
                                message)) {
    // A usage error, as the input is at fault, whereas EncodeJpeg reports a failed run.
    throw UsageError(path + ": cannot decode JPEG (" + message + ")");
  }
  picture.width = shape.width;
  picture.height = shape.height;
  return picture;
}

std::vector<uint8_t> EncodeJpeg(const Picture &picture, int quality) {
  std::vector<uint8_t> stream;
  std::string message;
  const size_t length = quarn::plain::Compress(
      picture.bgr.data(), {picture.width, picture.height, 3, JCS_EXT_BGR}, {quality, nullptr},
      stream, message);
  // Zero stands for failure; otherwise the buffer is cut to the returned length.
  if (length == 0) throw ToolError("cannot encode JPEG (" + message + ")", kExitFailed);
  stream.resize(length);
  return stream;
}

}  // namespace quarnmark
