// One description of a caller's frame: its size, how its pixels are stored
// and in which order its rows stand. The exported functions build it once
// from their arguments; every layer below reads only this.
#pragma once

#include <cstdint>

namespace quarn {

enum class PixelFormat {
  Bgr24,  // 3 bytes a pixel, B, G, R; rows of 3 x width bytes
  Yuy2,   // packed 4:2:2, Y0 Cb Y1 Cr for each pair; rows of 2 x width bytes
};

// Which row of the picture the frame's first row in memory is.
enum class RowOrder { TopFirst, BottomFirst };

struct FrameLayout {
  int width;
  int height;
  PixelFormat pixels;
  RowOrder rows;
};

enum class StillFormat { Bmp, Jpeg };

// The layout that an embedding export's packed flag and row-order flag
// describe. The row-order flag has opposite senses for the two pixel
// formats, and the two still formats swap them again (see the table in
// frame_layout.cpp).
FrameLayout LayoutFromExportFlags(StillFormat still, int width, int height,
                                  bool packed, bool bottomUp);

// The bytes of the frame as 24-bit rows, or -1 when the frame is refused:
// width or height not positive, width x height x 3 above 2^31 - 1, or a
// packed frame of odd width.
int32_t StagedFrameBytes(const FrameLayout &layout);

}  // namespace quarn
