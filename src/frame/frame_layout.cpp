#include "frame/frame_layout.h"

namespace quarn {

namespace {

// The row order that a set row-order flag stands for, by still format and
// pixel format; a clear flag stands for the other one. So a clear flag means
// a bottom-up 24-bit frame or a top-down packed one for a BMP still, and a
// top-down 24-bit frame or a bottom-up packed one for a JPEG still.
constexpr RowOrder kSetFlagOrder[2][2] = {
    /* Bmp:  Bgr24, Yuy2 */ {RowOrder::TopFirst, RowOrder::BottomFirst},
    /* Jpeg: Bgr24, Yuy2 */ {RowOrder::BottomFirst, RowOrder::TopFirst},
};

constexpr RowOrder Other(RowOrder order) {
  return order == RowOrder::TopFirst ? RowOrder::BottomFirst : RowOrder::TopFirst;
}

}  // namespace

FrameLayout LayoutFromExportFlags(StillFormat still, int width, int height,
                                  bool packed, bool bottomUp) {
  const PixelFormat pixels = packed ? PixelFormat::Yuy2 : PixelFormat::Bgr24;
  const RowOrder setOrder =
      kSetFlagOrder[static_cast<int>(still)][static_cast<int>(pixels)];
  return FrameLayout{width, height, pixels,
                     bottomUp ? setOrder : Other(setOrder)};
}

int32_t StagedFrameBytes(const FrameLayout &layout) {
  if (layout.width <= 0 || layout.height <= 0) return -1;
  if (layout.pixels == PixelFormat::Yuy2 && layout.width % 2 != 0) return -1;
  const int64_t bytes = static_cast<int64_t>(layout.width) * layout.height * 3;
  if (bytes > INT32_MAX) return -1;
  return static_cast<int32_t>(bytes);
}

}  // namespace quarn
