// Packed 4:2:2 conversion against worked examples of the per-pixel rule.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frame/yuy2_convert.h"

namespace quarn {
namespace {

// Fixes the arithmetic with literal bytes, then checks how the frame converters walk the rows. Two
// pixels share one U and V, stored as Y U Y V, so the widths here are even. Yuy2ToBgrRow_C
// converts one row and serves as the reference where a row's last pair falls outside a four-pixel
// step.
struct WorkedStep {
  std::array<uint8_t, 8> source;
  std::array<uint8_t, 12> bgr;
};

// The bytes fit B = Y + 1.5 db and R = Y + 1.5 dr with halves rounded up, and G = Y - 0.375 db -
// 0.75 dr rounded down, each clamped to 0..255; db and dr are U and V less 128. Third step, first
// pair: Y = 100, db = 1, dr = -1 gives 101.5, 100.375 and 98.5, stored as 102, 100, 99.
const WorkedStep kWorkedSteps[] = {
    {{16, 128, 235, 128, 81, 90, 145, 240},
     {16, 16, 16, 235, 235, 235, 24, 11, 249, 88, 75, 255}},
    {{0, 0, 255, 255, 128, 255, 128, 0},
     {0, 0, 191, 63, 207, 255, 255, 176, 0, 255, 176, 0}},
    {{100, 129, 100, 127, 100, 127, 100, 129},
     {102, 100, 99, 102, 100, 99, 99, 99, 102, 99, 99, 102}},
    {{0, 127, 1, 127, 255, 129, 254, 129},
     {0, 1, 0, 0, 2, 0, 255, 253, 255, 255, 252, 255}},
    {{60, 200, 180, 60, 40, 30, 220, 220},
     {168, 84, 0, 255, 204, 78, 0, 7, 178, 73, 187, 255}},
};

TEST(Yuy2Conversion, WorkedStepsGiveTheirBytesInBothRowOrders) {
  for (const WorkedStep &step : kWorkedSteps) {
    // With a single row both orders must give the same bytes.
    for (auto convert : {ConvertYuy2ToBgr, ConvertYuy2ToBgrFlipped}) {
      std::vector<uint8_t> out(16, 0xAA);
      convert(step.source.data(), out.data(), 4, 1);
      EXPECT_TRUE(std::equal(step.bgr.begin(), step.bgr.end(), out.begin()));
      // Nothing after the frame's bytes is written.
      EXPECT_EQ(std::vector<uint8_t>(4, 0xAA),
                std::vector<uint8_t>(out.begin() + 12, out.end()));
    }
  }
}

TEST(Yuy2Conversion, NeutralChromaKeepsLumaAtEveryLevel) {
  for (int y = 0; y < 256; ++y) {
    const uint8_t pair[4] = {static_cast<uint8_t>(y), 128, static_cast<uint8_t>(y), 128};
    uint8_t out[6];
    Yuy2ToBgrRow_C(pair, out, 2);
    for (uint8_t v : out) ASSERT_EQ(y, v);
  }
}

TEST(Yuy2Conversion, FlippedWritesTheLastRowFirst) {
  // Top row Y = 16, bottom row Y = 235, neutral chroma.
  const uint8_t source[16] = {16,  128, 16,  128, 16,  128, 16,  128,
                              235, 128, 235, 128, 235, 128, 235, 128};
  std::vector<uint8_t> kept(24), flipped(24);
  ConvertYuy2ToBgr(source, kept.data(), 4, 2);
  ConvertYuy2ToBgrFlipped(source, flipped.data(), 4, 2);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(16, kept[i]);
    EXPECT_EQ(235, kept[12 + i]);
    EXPECT_EQ(235, flipped[i]);
    EXPECT_EQ(16, flipped[12 + i]);
  }
}

TEST(Yuy2Conversion, OnlyThePixelCountMattersWhenRowsAreKept) {
  std::vector<uint8_t> source(24);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 5);
  std::vector<uint8_t> narrow(36), wide(36);
  // Both shapes hold 12 pixels, 24 bytes in and 36 out, with no padding between rows.
  ConvertYuy2ToBgr(source.data(), narrow.data(), 2, 6);
  ConvertYuy2ToBgr(source.data(), wide.data(), 12, 1);
  EXPECT_EQ(narrow, wide);
}

TEST(Yuy2Conversion, ALastPairShortOfAFourPixelStepIsConverted) {
  // Width 6: the third pair of each row stands alone.
  const uint8_t source[24] = {10, 128, 20, 128, 30, 128, 40, 128, 50,  200, 60,  90,
                              70, 128, 80, 128, 90, 128, 100, 128, 110, 90, 120, 200};
  std::vector<uint8_t> flipped(36, 0), expected(36, 0);
  ConvertYuy2ToBgrFlipped(source, flipped.data(), 6, 2);
  // Source rows are 12 bytes and output rows 18; the bottom row goes first.
  Yuy2ToBgrRow_C(source + 12, expected.data(), 6);
  Yuy2ToBgrRow_C(source, expected.data() + 18, 6);
  EXPECT_EQ(expected, flipped);
  // Pixel 4 of the top row: Y = 50, db = 72, dr = -38.
  EXPECT_EQ((std::vector<uint8_t>{158, 51, 0}),
            std::vector<uint8_t>(flipped.begin() + 18 + 12, flipped.begin() + 18 + 15));
}

}  // namespace
}  // namespace quarn
