/*
 * Brings a caller's frame into the form a still format takes: the format's rule is looked up
 * first, then either the caller's own pointer is handed back or FrameBuffer is grown and filled by
 * a copy or a YUY2 conversion. Staged rows live in the module's buffer, so the next frame staged
 * there replaces them.
 */
#include "frame/frame_staging.h"

#include <cstring>

#include "frame/yuy2_convert.h"

namespace quarn {

namespace {

struct StagingRule {
  bool readsBgr24InPlace;  // the format only reads the rows of a 24-bit frame
  bool keepsRowOrder;      // the rows stay in the frame's order...
  RowOrder order;          // ...or are put in this one
};

// Indexed by the value of StillFormat, so the entries must stay in the order of that enum.
constexpr StagingRule kStagingRules[] = {
    /* Bmp */ {false, false, RowOrder::BottomFirst},
    /* Jpeg */ {true, true, RowOrder::TopFirst},
};

}  // namespace

StagedFrame StageFrame(WatermarkModule &module, const uint8_t *frame,
                       const FrameLayout &layout, StillFormat still) {
  const StagingRule &rule = kStagingRules[static_cast<int>(still)];
  const RowOrder order = rule.keepsRowOrder ? layout.rows : rule.order;
  if (layout.pixels == PixelFormat::Bgr24 && rule.readsBgr24InPlace) {
    // The result borrows the caller's memory, which must outlive its use.
    return StagedFrame{frame, layout.rows};
  }
  const int32_t bytes = StagedFrameBytes(layout);
  if (bytes < 0 || !GrowBuffer(module.FrameBuffer, bytes)) {
    return StagedFrame{nullptr, order};
  }
  uint8_t *staged = module.FrameBuffer.data;
  const bool reverseRows = layout.rows != order;
  const int width = layout.width, height = layout.height;
  if (layout.pixels == PixelFormat::Yuy2) {
    (reverseRows ? ConvertYuy2ToBgrFlipped : ConvertYuy2ToBgr)(frame, staged,
                                                              width, height);
  } else if (!reverseRows) {
    std::memcpy(staged, frame, static_cast<size_t>(bytes));
  } else {
    // For height 3, source rows 2, 1, 0 land in staged rows 0, 1, 2.
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int i = 0; i < height; ++i) {
      std::memcpy(staged + i * stride,
                  frame + static_cast<size_t>(height - 1 - i) * stride, stride);
    }
  }
  return StagedFrame{staged, order};
}

}  // namespace quarn
