// Watermarked JPEG streams as the plain codec reads them back: carriers take
// the bits in MCU order, everything else is the codec's own output.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "jpeg/codec_headers.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_trailer.h"
#include "jpeg_test_codec.h"
#include "module/byte_order.h"
#include "module/random.h"
#include "still/jpeg_still_save.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using testing::StreamCoefficients;

// A module-independent output buffer for the encoder.
struct OwnedBuffer {
  ByteBuffer buffer;
  // Capacity is set once here. The encoder may later move the block, so the destructor frees
  // whatever buffer.data points to by then.
  explicit OwnedBuffer(int32_t capacity) { GrowBuffer(buffer, capacity); }
  ~OwnedBuffer() { ReleaseBytes(buffer.data); }
  // Copies the first n bytes out, so the result outlives the buffer. An n of 0, the encoder's
  // failure value, gives an empty vector.
  std::vector<uint8_t> Stream(int32_t n) const {
    return {buffer.data, buffer.data + n};
  }
};

std::vector<uint8_t> Encode(const std::vector<uint8_t> &frame, int width,
                            int height, int quality, const uint8_t *bits) {
  OwnedBuffer out(kInitialBufferCapacity);
  Embedding failure;
  const int32_t n = EncodeWatermarkedJpeg(frame.data(), width, height, RowOrder::TopFirst,
                                          out.buffer, quality, bits, failure);
  // A fatal ASSERT needs a function returning void, so a failed encode is only recorded here and
  // the caller goes on with an empty stream.
  EXPECT_GT(n, 0);
  return out.Stream(n);
}

std::vector<uint8_t> PatternBits(uint32_t seed) {
  std::vector<uint8_t> bits(kLogoBitCount);
  for (int i = 0; i < kLogoBitCount; ++i) {
    // The unsigned operand makes the product wrap modulo 2^32, so overflow is well defined. With i
    // = 1 and seed 0 the sum is 0x9E3779B1, whose bit 13 is 1.
    bits[i] = ((i * 2654435761u + seed) >> 13) & 1;
  }
  return bits;
}

// Calls visit(plane, block) for every block inside its plane's grid in the
// order the single interleaved scan transforms them: MCU rows, MCUs, then
// components and their block rows and columns within the MCU.
template <typename Visit>
void ForEachBlockInMcuOrder(const StreamCoefficients &coded, Visit visit) {
  // Rounds up to whole MCUs of 16 x 16 pixels, which assumes luminance sampled 2 x 2: a width of
  // 37 gives 52 / 16 = 3 columns, a height of 29 gives 44 / 16 = 2 rows.
  const int mcuColumns = (coded.width + 15) / 16;
  const int mcuRows = (coded.height + 15) / 16;
  for (int m = 0; m < mcuRows; ++m) {
    for (int n = 0; n < mcuColumns; ++n) {
      for (size_t p = 0; p < coded.planes.size(); ++p) {
        const testing::CoefficientPlane &plane = coded.planes[p];
        for (int by = 0; by < plane.vSampling; ++by) {
          for (int bx = 0; bx < plane.hSampling; ++bx) {
            const int row = m * plane.vSampling + by;
            const int col = n * plane.hSampling + bx;
            // Skips the dummy blocks that pad a partial MCU. At 24 pixels wide, luminance has
            // block columns 0 to 2, but the second MCU spans columns 2 and 3, so column 3 is never
            // visited and uses up no bit.
            if (row < plane.heightInBlocks && col < plane.widthInBlocks) {
              visit(p, plane.Block(row, col));
            }
          }
        }
      }
    }
  }
}

// The plain codec's coefficients with the embedding rule applied, written
// out here independently of the library's code.
StreamCoefficients ApplyRule(StreamCoefficients coded, const uint8_t *bits,
                             int *carriers) {
  // Runs on across blocks and components without a reset, since the whole picture shares one
  // sequence of bits.
  int cursor = 0;
  *carriers = 0;
  ForEachBlockInMcuOrder(coded, [&](size_t, const JCOEF *block) {
    // The walk hands out const blocks, but they belong to this function's own by-value copy, so
    // writing to them is allowed and leaves the caller's data alone.
    auto *q = const_cast<JCOEF *>(block);
    for (int k = 0; k < DCTSIZE2; ++k) {
      // Values from -3 to 3 carry nothing. As the rule below only moves values away from zero, a
      // carrier stays outside this range, and a reader of the finished stream finds the same
      // carriers.
      if (q[k] >= -3 && q[k] <= 3) continue;
      const int bit = bits[cursor % kLogoBitCount] == 1 ? 1 : 0;
      const int magnitude = q[k] > 0 ? q[k] : -q[k];
      // The parity of the magnitude holds the bit, and a mismatch is mended by one step away from
      // zero: 4 with bit 1 becomes 5, -5 with bit 0 becomes -6, and 4 with bit 0 stays.
      if (magnitude % 2 != bit) q[k] = static_cast<JCOEF>(q[k] > 0 ? q[k] + 1 : q[k] - 1);
      // Advances for a carrier that already had the right parity too; otherwise all later carriers
      // would get the wrong bit.
      ++cursor;
    }
  });
  *carriers = cursor;
  return coded;
}

// A 16 x 16 frame is one MCU with four luminance blocks. Equal B, G and R leave chrominance at
// zero and flat blocks have no AC terms, so the four DCs are carriers 0 to 3 and take bits 0 to 3.
TEST(JpegEncoder, UniformFramesHaveOnlyTheirLuminanceDcsAsCarriers) {
  struct Case {
    uint8_t value;
    int quality;
    JCOEF dc[4];  // Y (0,0), (0,1), (1,0), (1,1) for bits 1, 0, 0, 1
  } const cases[] = {
      {255, 50, {65, 64, 64, 65}},         // 64 x 127 / 128 = 63.5 -> 64
      {255, 75, {127, 128, 128, 127}},     // 8128 / 64 = 127
      {0, 100, {-1025, -1024, -1024, -1025}},
  };
  std::vector<uint8_t> bits(kLogoBitCount, 0);
  // Gives the sequence 1, 0, 0, 1 that the dc columns above are worked out for.
  bits[0] = bits[3] = 1;
  for (const Case &c : cases) {
    std::vector<uint8_t> frame(16 * 16 * 3, c.value);
    StreamCoefficients coded =
        testing::ReadCoefficients(Encode(frame, 16, 16, c.quality, bits.data()));
    ASSERT_EQ(coded.planes.size(), 3u);
    for (int i = 0; i < 4; ++i) {
      // Maps i to the block's row and column in MCU order: i = 2 is block (1,0).
      EXPECT_EQ(coded.planes[0].Block(i / 2, i % 2)[0], c.dc[i])
          << "quality " << c.quality << ", block " << i;
    }
    for (size_t p = 0; p < 3; ++p) {
      const std::vector<JCOEF> &all = coded.planes[p].coefficients;
      for (size_t k = 0; k < all.size(); ++k) {
        // Leaves out the luminance DCs, which are the first of each 64 values and were compared
        // above.
        if (p == 0 && k % DCTSIZE2 == 0) continue;
        ASSERT_EQ(all[k], 0) << "plane " << p << ", coefficient " << k;
      }
    }
  }
}

TEST(JpegEncoder, MidGreyFrameHasNoCarrierAndCastsNoVote) {
  // The codec subtracts 128 from each sample before its transform, so this grey becomes zero
  // everywhere.
  std::vector<uint8_t> frame(32 * 32 * 3, 128);
  std::vector<uint8_t> bits = PatternBits(3);
  std::vector<uint8_t> stream = Encode(frame, 32, 32, 75, bits.data());
  for (const auto &plane : testing::ReadCoefficients(stream).planes) {
    for (JCOEF v : plane.coefficients) ASSERT_EQ(v, 0);
  }
  // Preset to 1 so that the last check can tell a position left alone for want of votes from one
  // decided as 0.
  std::vector<uint8_t> kept(kLogoBitCount, 1);
  VoteTable votes;
  EXPECT_EQ(DecodeWatermarkedJpeg(stream.data(), static_cast<int32_t>(stream.size()),
                                  kept.data(), &votes),
            ExtractStatus::Intact);
  for (const VoteCount &entry : votes.entries) {
    ASSERT_EQ(entry.zeros + entry.ones, 0);
  }
  EXPECT_EQ(kept, std::vector<uint8_t>(kLogoBitCount, 1));
}

// Natural frames, including partial blocks, dummy blocks of a partial MCU
// (8 x 8, 24 and 37 pixels wide) and more than 1024 carriers: every
// coefficient equals the plain codec's with the rule applied in MCU order,
// and our decoder's votes give back exactly the embedded bits.
TEST(JpegEncoder, NaturalFramesEqualThePlainCodecWithTheRuleApplied) {
  struct Case {
    int width, height, quality;
  } const cases[] = {{8, 8, 75},    {24, 16, 50},  {37, 29, 100},
                     {96, 64, 75},  {160, 120, 1}, {320, 240, 90}};
  // Tracks the largest carrier count, so that the check after the loop proves that at least one
  // frame ran through the bits more than twice.
  int most = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " q"
                                      << c.quality);
    std::vector<uint8_t> frame = testing::MakePhotoFrame(c.width, c.height, 5);
    std::vector<uint8_t> bits = PatternBits(static_cast<uint32_t>(c.width));
    std::vector<uint8_t> stream = Encode(frame, c.width, c.height, c.quality,
                                         bits.data());
    int carriers = 0;
    StreamCoefficients expected = ApplyRule(
        testing::ReadCoefficients(testing::PlainEncode(frame, c.width, c.height,
                                                       c.quality)),
        bits.data(), &carriers);
    StreamCoefficients ours = testing::ReadCoefficients(stream);
    ASSERT_EQ(ours.planes.size(), expected.planes.size());
    for (size_t p = 0; p < ours.planes.size(); ++p) {
      ASSERT_EQ(ours.planes[p].coefficients, expected.planes[p].coefficients)
          << "plane " << p;
    }
    most = std::max(most, carriers);

    // 2 is no bit value, so it marks the positions nobody voted on. The 8 x 8 frame must leave
    // some: its three blocks hold only 192 coefficients for 1024 positions.
    std::vector<uint8_t> decided(kLogoBitCount, 2);
    VoteTable votes;
    ASSERT_EQ(DecodeWatermarkedJpeg(stream.data(), static_cast<int32_t>(stream.size()),
                                    decided.data(), &votes),
              ExtractStatus::Intact);
    int counted = 0;
    for (int i = 0; i < kLogoBitCount; ++i) {
      const VoteCount &e = votes.entries[i];
      counted += e.zeros + e.ones;
      // Carriers n and n + 1024 hold the same bit, so an unaltered stream cannot give one entry
      // votes of both kinds.
      ASSERT_TRUE(e.zeros == 0 || e.ones == 0) << i;
      ASSERT_EQ(decided[i], e.zeros + e.ones == 0 ? 2 : bits[i]) << i;
    }
    // The votes add up to the carriers counted independently by ApplyRule, so none was dropped or
    // counted twice.
    EXPECT_EQ(counted, carriers);
  }
  EXPECT_GT(most, 2 * kLogoBitCount);
}

TEST(JpegEncoder, StreamBufferGrowsKeepingTheStreamAndRoomForTheTrailer) {
  std::vector<uint8_t> frame = testing::MakePhotoFrame(256, 192);
  std::vector<uint8_t> bits = PatternBits(1);
  std::vector<uint8_t> expected = Encode(frame, 256, 192, 95, bits.data());
  // Makes sure the stream is far longer than the 1000 bytes the next buffers start with, so that
  // they have to grow.
  ASSERT_GT(expected.size(), 3 * 4096u);

  OwnedBuffer small(1000);
  Embedding failure;
  const int32_t n = EncodeWatermarkedJpeg(frame.data(), 256, 192, RowOrder::TopFirst,
                                          small.buffer, 95, bits.data(), failure);
  EXPECT_EQ(small.Stream(n), expected);
  // The capacity must cover the trailer behind the stream as well as the stream itself.
  EXPECT_GE(small.buffer.capacity, n + kJpegTrailerBytes);

  // Built before the failure is armed, so that its own first allocation is not the one that fails.
  OwnedBuffer failing(1000);
  uint8_t *const before = failing.buffer.data;
  FailAllocationNumber(1);
  EXPECT_EQ(EncodeWatermarkedJpeg(frame.data(), 256, 192, RowOrder::TopFirst,
                                  failing.buffer, 95, bits.data(), failure),
            0);
  FailAllocationNumber(0);
  EXPECT_EQ(EmbedStatus::OutOfMemory, failure.status);
  // A failed growth keeps the old block and its capacity, so the owner still holds memory it can
  // release.
  EXPECT_EQ(failing.buffer.data, before);
  EXPECT_EQ(failing.buffer.capacity, 1000);
}

TEST(JpegEncoder, CodecRefusesEmptyAndOversizedFramesQuietlyWithItsMessage) {
  testing::NoticeRecorder notices;
  // These 24 bytes are far fewer than 65501 x 1 pixels would need; the refusal has to come before
  // any pixel is read.
  const uint8_t row[3 * 8] = {};
  std::vector<uint8_t> bits = PatternBits(0);
  const struct {
    int width, height, message;
  } cases[] = {{0, 16, JERR_EMPTY_IMAGE},      {16, 0, JERR_EMPTY_IMAGE},
               {65501, 1, JERR_IMAGE_TOO_BIG}, {1, 65501, JERR_IMAGE_TOO_BIG},
               {-8, 8, JERR_IMAGE_TOO_BIG}};
  for (const auto &c : cases) {
    OwnedBuffer out(100);
    Embedding failure;
    EXPECT_EQ(EncodeWatermarkedJpeg(row, c.width, c.height, RowOrder::TopFirst,
                                    out.buffer, 75, bits.data(), failure),
              0)
        << c.width << "x" << c.height;
    EXPECT_EQ(EmbedStatus::CodecError, failure.status);
    EXPECT_EQ(c.message, failure.codecMessage);
    // Only this message has the size limit filled into its text; the one for an empty image has no
    // number to look for.
    if (c.message == JERR_IMAGE_TOO_BIG) {
      EXPECT_NE(nullptr, std::strstr(failure.codecText, "65500")) << failure.codecText;
    }
  }
  EXPECT_TRUE(notices.texts.empty());
}

TEST(JpegEmbedding, FileIsTheStreamAndAChainedTrailer) {
  testing::StartedModule module;
  testing::TempDir dir;
  const std::string path = dir.File("still.jpg");
  std::vector<uint8_t> frame = testing::MakePhotoFrame(200, 160);
  // Seeds once to learn the two values the embedding will draw, rotation first and then the
  // chain's base, and seeds again below so that EmbedJpeg draws the same ones.
  SeedRandom(11);
  const int rotation = DrawRandom() % 1024;
  const int chain0 = DrawRandom() % TrailerBaseBound;
  SeedRandom(11);
  const FrameLayout layout = testing::Bgr24Frame(200, 160, RowOrder::TopFirst);
  ASSERT_EQ(EmbedStatus::Saved, EmbedJpeg(*module, frame.data(), layout, 95, path.c_str()).status);
  EXPECT_EQ(module->RotationOffset, rotation);
  std::vector<uint8_t> file = testing::ReadBytes(path);
  std::vector<uint8_t> stream = testing::StreamOf(file);
  ASSERT_GE(stream.size(), 4u);
  // The stream proper ends with the EOI marker, FF D9, and the trailer starts right behind it.
  EXPECT_EQ(stream[stream.size() - 2], 0xFF);
  EXPECT_EQ(stream[stream.size() - 1], 0xD9);
  const uint8_t *trailer = file.data() + stream.size();
  EXPECT_EQ(static_cast<int32_t>(GetLe32(trailer)), chain0);
  // The trailer is six little-endian 32-bit values: five chain values at offsets 0 to 16, each
  // TrailerStep above the one before, then the rotation at offset 20.
  for (int k = 1; k < 5; ++k) {
    EXPECT_EQ(static_cast<int32_t>(GetLe32(trailer + 4 * k)),
              chain0 + k * TrailerStep);
    EXPECT_EQ(module->ChainValues[k], chain0 + k * TrailerStep);
  }
  EXPECT_EQ(static_cast<int32_t>(GetLe32(trailer + 20)), rotation);

  // Carrier n holds LogoBits[(RotationOffset + n) mod 1024].
  const std::vector<uint8_t> logo = testing::DefaultLogoBits();
  for (int i = 0; i < kLogoBitCount; ++i) {
    // With a rotation of 1000, working bit 23 is logo bit 1023 and working bit 24 wraps round to
    // logo bit 0.
    ASSERT_EQ(module->WorkingBits[i], logo[(rotation + i) % 1024]);
  }
  int n = 0;
  ForEachBlockInMcuOrder(testing::ReadCoefficients(stream),
                         [&](size_t, const JCOEF *block) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (block[k] >= -3 && block[k] <= 3) continue;
      // The lowest bit equals the magnitude's parity for negative values too: -5 & 1 is 1 and -6 &
      // 1 is 0.
      ASSERT_EQ(block[k] & 1, logo[(rotation + n) % 1024]) << "carrier " << n;
      ++n;
    }
  });
  // More than 1024 carriers means that the comparison covered every logo bit and went past the
  // wrap.
  EXPECT_GT(n, kLogoBitCount);
}

TEST(JpegEmbedding, RefusedFramesWriteNothingAndChangeNothing) {
  testing::StartedModule module;
  testing::TempDir dir;
  const std::string path = dir.File("kept.jpg");
  testing::WriteBytes(path, {1, 2, 3});
  const uint8_t pixel[6] = {};
  // A recognisable value, which a refused frame must not replace with a fresh draw.
  module->RotationOffset = 77;
  const FrameLayout refused[] = {testing::Bgr24Frame(0, 1, RowOrder::TopFirst),
                                 testing::Bgr24Frame(1, -1, RowOrder::TopFirst),
                                 {1, 1, PixelFormat::Yuy2, RowOrder::BottomFirst}};
  for (const FrameLayout &layout : refused) {
    EXPECT_EQ(EmbedStatus::FrameRefused,
              EmbedJpeg(*module, pixel, layout, 75, path.c_str()).status);
  }
  EXPECT_EQ(module->RotationOffset, 77);
  // Staged, then refused by the codec: still no file, but both draws of a
  // saved still are made, so that later calls draw as they would have.
  SeedRandom(4);
  DrawRandom();
  DrawRandom();
  // The draw that follows the two a still uses up; after reseeding, the next draw matches it below
  // if the failed call made both.
  const int third = DrawRandom();
  SeedRandom(4);
  // Full size for 65501 pixels, unlike the single pixel above, because this frame passes the
  // layout check and is staged before the codec refuses it.
  std::vector<uint8_t> wide(65501 * 3);
  const Embedding tooWide =
      EmbedJpeg(*module, wide.data(), testing::Bgr24Frame(65501, 1, RowOrder::TopFirst),
                75, path.c_str());
  EXPECT_EQ(EmbedStatus::CodecError, tooWide.status);
  EXPECT_EQ(JERR_IMAGE_TOO_BIG, tooWide.codecMessage);
  EXPECT_EQ(DrawRandom(), third);
  // Neither the refused layouts nor the codec's failure may touch a file already at the path.
  EXPECT_EQ(testing::ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));

  const std::string nowhere = dir.File("missing/still.jpg");
  std::vector<uint8_t> frame = testing::MakePhotoFrame(16, 16);
  const Embedding noFolder =
      EmbedJpeg(*module, frame.data(), testing::Bgr24Frame(16, 16, RowOrder::TopFirst), 75,
                nowhere.c_str());
  EXPECT_EQ(EmbedStatus::CannotCreate, noFolder.status);
  EXPECT_EQ(ENOENT, noFolder.systemError);
  // The failed save must not create the missing folder either.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

}  // namespace
}  // namespace quarn
