// The conversion by libyuv: YUY2 to planar 4:2:2, then planar 4:2:2 to
// 24-bit with the matrix's constants (libyuv's "RGB24" is B, G, R in memory).
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include "tool_error.h"
#include "yuy2_matrix.h"

namespace quarnmark {

std::vector<uint8_t> ConvertYuy2WithMatrix(const uint8_t *yuy2, int width, int height,
                                           Yuy2Matrix matrix) {
  const size_t pixels = static_cast<size_t>(width) * height;
  const int chromaWidth = width / 2;
  std::vector<uint8_t> planes(pixels * 2);
  uint8_t *y = planes.data();
  uint8_t *u = y + pixels;
  uint8_t *v = u + pixels / 2;
  std::vector<uint8_t> bgr(pixels * 3);
  const libyuv::YuvConstants *constants =
      matrix == Yuy2Matrix::Bt709 ? &libyuv::kYuvH709Constants : &libyuv::kYuvI601Constants;
  if (libyuv::YUY2ToI422(yuy2, width * 2, y, width, u, chromaWidth, v, chromaWidth, width,
                         height) != 0 ||
      libyuv::I422ToRGB24Matrix(y, width, u, chromaWidth, v, chromaWidth, bgr.data(),
                                width * 3, constants, width, height) != 0) {
    throw UsageError("libyuv refuses a " + std::to_string(width) + "x" +
                     std::to_string(height) + " frame");
  }
  return bgr;
}

}  // namespace quarnmark
