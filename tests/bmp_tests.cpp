// The watermarked BMP still: its layout, the reader's verdicts, and a golden
// file that must keep verifying.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bmp/bmp_extract.h"
#include "bmp/bmp_format.h"
#include "bmp/bmp_marking.h"
#include "module/byte_order.h"
#include "picture_input.h"
#include "still/bmp_still_save.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using testing::MakePhotoFrame;
using testing::MakePhotoYuy2;
using testing::ReadBytes;
using testing::StartedModule;
using testing::TempDir;
using testing::WriteBytes;

class BmpStill : public ::testing::Test {
 protected:
  // Embeds and returns the file's bytes.
  std::vector<uint8_t> Embed(const std::vector<uint8_t> &frame, const FrameLayout &layout) {
    std::string path = dir_.File("still.bmp");
    EXPECT_EQ(EmbedStatus::Saved, EmbedBmp(*module_, frame.data(), layout, path.c_str()).status);
    return ReadBytes(path);
  }

  Extraction Check(const std::vector<uint8_t> &file) {
    std::string path = dir_.File("check.bmp");
    WriteBytes(path, file);
    return ExtractBmp(*module_, path.c_str());
  }

  std::vector<uint8_t> Result() {
    return {module_->ResultBits, module_->ResultBits + kLogoBitCount};
  }

  StartedModule module_;
  TempDir dir_;
  const std::vector<uint8_t> logo_ = testing::DefaultLogoBits();
};

TEST_F(BmpStill, HeaderAndPixelFieldsOfAPalFrame) {
  const int w = 720, h = 576;
  std::vector<uint8_t> frame = MakePhotoFrame(w, h);
  std::vector<uint8_t> file = Embed(frame, testing::Bgr24Frame(w, h, RowOrder::BottomFirst));
  const uint32_t pixelBytes = 1244160;
  ASSERT_EQ(54 + pixelBytes, file.size());
  const struct {
    int offset;
    uint32_t value;
  } fields[] = {{2, 54 + pixelBytes}, {6, 0}, {10, 54}, {14, 40}, {18, w},
                {22, h},  {26, 1 | 24 << 16},  {30, 0}, {34, pixelBytes},
                {38, 0},  {42, 0}, {46, 0}, {50, 0}};
  EXPECT_EQ('B', file[0]);
  EXPECT_EQ('M', file[1]);
  for (const auto &f : fields) EXPECT_EQ(f.value, GetLe32(&file[f.offset])) << f.offset;

  const uint8_t *pixels = file.data() + 54;
  uint32_t checksum = 0, stored = 0;
  for (uint32_t p = 0; p < pixelBytes; ++p) {
    ASSERT_LE(std::abs(pixels[p] - frame[p]), 1) << p;
    if (p < 128) {
      ASSERT_EQ(BmpSignature[p], pixels[p] & 1) << p;
    } else if (p < 160) {
      stored |= static_cast<uint32_t>(pixels[p] & 1) << (p - 128);
    } else {
      ASSERT_EQ(logo_[(p - 160) % 1024], pixels[p] & 1) << p;
      checksum += pixels[p];
    }
  }
  EXPECT_EQ(checksum, stored);
}

TEST_F(BmpStill, ExtremeBytesMoveTowardsTheirBitWithoutWrapping) {
  const int w = 40, h = 30;  // 3600 pixel bytes, 3 full logo cycles and more
  for (uint8_t level : {0, 255}) {
    std::vector<uint8_t> frame(w * h * 3, level);
    std::vector<uint8_t> file = Embed(frame, testing::Bgr24Frame(w, h, RowOrder::BottomFirst));
    uint32_t ones = 0;
    for (size_t p = 160; p < frame.size(); ++p) {
      uint8_t bit = logo_[(p - 160) % 1024];
      ASSERT_EQ(level == 0 ? bit : 254 + bit, file[54 + p]);
      ones += bit;
    }
    if (level == 0) {
      uint32_t stored = 0;
      for (int i = 0; i < 32; ++i) stored |= static_cast<uint32_t>(file[54 + 128 + i] & 1) << i;
      EXPECT_EQ(ones, stored);  // the checksum of a black frame counts its ones
    }
  }
}

TEST_F(BmpStill, FramesAreStoredBottomRowFirst) {
  // FrameBuffer row 0 becomes the bottom row of the still, so a frame whose
  // rows stand top row first is turned over.
  const int w = 24, h = 20;  // 1440 pixel bytes: every logo position carried
  std::vector<uint8_t> bgr = MakePhotoFrame(w, h, 3);
  std::vector<uint8_t> yuy2 = MakePhotoYuy2(w, h, 3);
  const size_t bgrStride = w * 3;
  auto row = [&](const std::vector<uint8_t> &file, int r) {
    return std::vector<uint8_t>(file.begin() + 54 + r * bgrStride,
                                file.begin() + 54 + (r + 1) * bgrStride);
  };
  auto sameUpToLowBits = [](std::vector<uint8_t> a, std::vector<uint8_t> b) {
    for (auto &v : a) v &= 0xFE;
    for (auto &v : b) v &= 0xFE;
    return a == b;
  };

  std::vector<uint8_t> kept = Embed(bgr, testing::Bgr24Frame(w, h, RowOrder::BottomFirst));
  std::vector<uint8_t> turned = Embed(bgr, testing::Bgr24Frame(w, h, RowOrder::TopFirst));
  std::vector<uint8_t> packedKept = Embed(yuy2, {w, h, PixelFormat::Yuy2, RowOrder::BottomFirst});
  std::vector<uint8_t> packedTurned = Embed(yuy2, {w, h, PixelFormat::Yuy2, RowOrder::TopFirst});
  for (int r = 0; r < h; ++r) {
    std::vector<uint8_t> source(bgr.begin() + r * bgrStride, bgr.begin() + (r + 1) * bgrStride);
    EXPECT_TRUE(sameUpToLowBits(source, row(kept, r))) << r;
    EXPECT_TRUE(sameUpToLowBits(source, row(turned, h - 1 - r))) << r;
    EXPECT_TRUE(sameUpToLowBits(row(packedKept, r), row(packedTurned, h - 1 - r))) << r;
  }
  for (const auto *file : {&kept, &turned, &packedKept, &packedTurned}) {
    EXPECT_EQ(ExtractStatus::Intact, Check(*file).status);
    EXPECT_EQ(logo_, Result());
  }
}

TEST_F(BmpStill, IntactStillsGiveTheLogoFromBothFormats) {
  for (PixelFormat pixels : {PixelFormat::Bgr24, PixelFormat::Yuy2}) {
    std::vector<uint8_t> frame =
        pixels == PixelFormat::Yuy2 ? MakePhotoYuy2(64, 48) : MakePhotoFrame(64, 48);
    Extraction found = Check(Embed(frame, {64, 48, pixels, RowOrder::TopFirst}));
    EXPECT_EQ(module_->ResultBits, found.bits);
    EXPECT_EQ(0, found.tamper);
    EXPECT_EQ(logo_, Result());
  }
}

TEST_F(BmpStill, ReaderVerdictsOnChangedBytes) {
  const std::vector<uint8_t> file =
      Embed(MakePhotoFrame(64, 48), testing::Bgr24Frame(64, 48, RowOrder::BottomFirst));
  struct Case {
    const char *what;
    long offset;  // into the file
    int delta;
    ExtractStatus status;
    int tamper;
  };
  const Case cases[] = {
      {"even change after the fields", 54 + 5000, 2, ExtractStatus::ChecksumMismatch, 1},
      {"low bit after the fields", 54 + 5000, 1, ExtractStatus::ChecksumMismatch, 1},
      {"low bit of the checksum", 54 + 140, 1, ExtractStatus::ChecksumMismatch, 1},
      {"low bit of the signature", 54 + 17, 1, ExtractStatus::NoSignature, 0},
      {"a header byte", 22, 1, ExtractStatus::Intact, 0},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> changed = file;
    uint8_t &v = changed[c.offset];
    v = static_cast<uint8_t>(v ^ (c.delta == 1 ? 1 : 2));
    std::memset(module_->ResultBits, 7, kLogoBitCount);
    Extraction found = Check(changed);
    EXPECT_EQ(c.status, found.status) << c.what;
    EXPECT_EQ(c.tamper, found.tamper) << c.what;
    if (c.status == ExtractStatus::NoSignature) {
      EXPECT_EQ(nullptr, found.bits);
      EXPECT_EQ(std::vector<uint8_t>(kLogoBitCount, 7), Result()) << "untouched";
    } else if (c.tamper == 1) {
      EXPECT_NE(logo_, Result()) << "noise replaces the bits of an altered still";
      for (uint8_t b : Result()) ASSERT_LE(b, 1);
    }
  }
}

// Turns over the low bits of the bytes carrying logo positions 10 and 12 in
// their first cycle and evens out the sum through position 11, so that only
// the votes can see the change.
void DisagreeKeepingTheChecksum(uint8_t *pixels) {
  pixels[170] = static_cast<uint8_t>(pixels[170] + 1);
  pixels[171] = static_cast<uint8_t>(pixels[171] - 2);
  pixels[172] = static_cast<uint8_t>(pixels[172] + 1);
}

TEST_F(BmpStill, DisagreeingVotesBehindAMatchingChecksum) {
  struct Case {
    int width;  // of a one-row mid-grey frame
    ExtractStatus status;
    int tamper;
  };
  // 736 pixels: every position carried twice, so one turned carrier ties
  // its position. 1100 pixels: positions 10 and 12 carried four times, three
  // to one after the change.
  const Case cases[] = {{736, ExtractStatus::Intact, 0},
                        {1100, ExtractStatus::MixedVotes, 1}};
  for (const Case &c : cases) {
    std::vector<uint8_t> file = Embed(std::vector<uint8_t>(c.width * 3, 100),
                                      testing::Bgr24Frame(c.width, 1, RowOrder::BottomFirst));
    DisagreeKeepingTheChecksum(file.data() + 54);
    std::memset(module_->ResultBits, 5, kLogoBitCount);
    Extraction found = Check(file);
    EXPECT_EQ(c.status, found.status) << c.width;
    EXPECT_EQ(c.tamper, found.tamper) << c.width;
    if (c.tamper == 0) {
      // A tie decides nothing: those bytes keep what they held.
      for (int i = 0; i < kLogoBitCount; ++i) {
        ASSERT_EQ(i == 10 || i == 12 ? 5 : logo_[i], module_->ResultBits[i]) << i;
      }
    }
  }
}

TEST_F(BmpStill, ShortAndForeignFilesCarryNoSignature) {
  std::vector<uint8_t> still =
      Embed(MakePhotoFrame(64, 48), testing::Bgr24Frame(64, 48, RowOrder::BottomFirst));
  for (size_t length : {0, 1, 53, 54, 100, 54 + 159}) {
    std::vector<uint8_t> cut(still.begin(), still.begin() + length);
    Extraction found = Check(cut);
    EXPECT_EQ(nullptr, found.bits) << length;
    EXPECT_EQ(0, found.tamper) << length;
    EXPECT_EQ(ExtractStatus::NoSignature, found.status) << length;
  }
  // The smallest still the writer makes is 54 pixels: 160 pixel bytes, no
  // logo bytes at all, and it verifies with nothing decided.
  std::vector<uint8_t> smallest =
      Embed(MakePhotoFrame(54, 1), testing::Bgr24Frame(54, 1, RowOrder::BottomFirst));
  EXPECT_EQ(ExtractStatus::Intact, Check(smallest).status);
  // A plain BMP of the same size, not written by the library.
  std::vector<uint8_t> foreign = still;
  for (size_t p = 54; p < foreign.size(); ++p) foreign[p] = static_cast<uint8_t>(p * 13);
  EXPECT_EQ(ExtractStatus::NoSignature, Check(foreign).status);
  EXPECT_EQ(ExtractStatus::Unreadable,
            ExtractBmp(*module_, dir_.File("absent.bmp").c_str()).status);
  EXPECT_EQ(ExtractStatus::Unreadable, ExtractBmp(*module_, dir_.path().c_str()).status);
}

TEST_F(BmpStill, RefusedFramesWriteNothingAndLeaveAnExistingFile) {
  std::string path = dir_.File("keep.bmp");
  WriteBytes(path, {1, 2, 3});
  std::vector<uint8_t> frame(4096, 128);
  const FrameLayout refused[] = {testing::Bgr24Frame(0, 10, RowOrder::BottomFirst),
                                 testing::Bgr24Frame(10, 0, RowOrder::BottomFirst),
                                 testing::Bgr24Frame(-4, 2, RowOrder::BottomFirst),
                                 testing::Bgr24Frame(53, 1, RowOrder::BottomFirst),
                                 {5, 4, PixelFormat::Yuy2, RowOrder::TopFirst},
                                 testing::Bgr24Frame(46341, 46341, RowOrder::BottomFirst),
                                 testing::Bgr24Frame(26755, 26755, RowOrder::BottomFirst)};
  for (const FrameLayout &layout : refused) {
    EXPECT_EQ(EmbedStatus::FrameRefused,
              EmbedBmp(*module_, frame.data(), layout, path.c_str()).status)
        << layout.width << "x" << layout.height;
  }
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), ReadBytes(path));
  const FrameLayout small = testing::Bgr24Frame(32, 32, RowOrder::BottomFirst);
  const Embedding noFolder =
      EmbedBmp(*module_, frame.data(), small, dir_.File("no/such/folder.bmp").c_str());
  EXPECT_EQ(EmbedStatus::CannotCreate, noFolder.status);
  EXPECT_EQ(ENOENT, noFolder.systemError);
  const Embedding folder = EmbedBmp(*module_, frame.data(), small, dir_.path().c_str());
  EXPECT_EQ(EmbedStatus::CannotCreate, folder.status);
  EXPECT_EQ(EISDIR, folder.systemError);
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ("keep.bmp", entry.path().filename().string()) << "no temporary left";
  }
}

TEST_F(BmpStill, ReplacingAStillKeepsItsModeAndWritesThroughALink) {
  std::string path = dir_.File("mode.bmp"), link = dir_.File("link.bmp");
  WriteBytes(path, {0});
  ASSERT_EQ(0, chmod(path.c_str(), 0640));
  std::filesystem::create_symlink(path, link);
  std::vector<uint8_t> frame = MakePhotoFrame(32, 32);
  ASSERT_EQ(EmbedStatus::Saved,
            EmbedBmp(*module_, frame.data(), testing::Bgr24Frame(32, 32, RowOrder::BottomFirst),
                     link.c_str())
                .status);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(54u + 32 * 32 * 3, ReadBytes(path).size());
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

// Rows of 180, 183, 186 and 189 bytes: padded by 0, 1, 2 and 3 zero bytes,
// which are then marked like every byte after the headers. The header
// counts them, the reader verifies the still, and a reader of ordinary BMP
// files (stb_image) sees the frame.
TEST_F(BmpStill, PadsEveryRowToAMultipleOfFourBytes) {
  const int h = 23;
  for (int w : {60, 61, 62, 63}) {
    SCOPED_TRACE(w);
    const std::vector<uint8_t> frame = MakePhotoFrame(w, h);
    const std::vector<uint8_t> file = Embed(frame, testing::Bgr24Frame(w, h, RowOrder::BottomFirst));
    const size_t rowBytes = static_cast<size_t>(w) * 3, stride = (rowBytes + 3) / 4 * 4;
    ASSERT_EQ(54 + stride * h, file.size());
    EXPECT_EQ(54 + stride * h, GetLe32(&file[2]));
    EXPECT_EQ(stride * h, GetLe32(&file[34]));
    for (size_t r = 0; r < static_cast<size_t>(h); ++r) {
      for (size_t i = 0; i < stride; ++i) {
        const size_t p = r * stride + i;
        const int v = file[54 + p];
        if (i < rowBytes) {
          ASSERT_LE(std::abs(v - frame[r * rowBytes + i]), 1) << p;
        } else {
          ASSERT_EQ(logo_[(p - 160) % 1024], v) << p;  // a zero byte, marked
        }
      }
    }
    EXPECT_EQ(ExtractStatus::Intact, Check(file).status);
    EXPECT_EQ(logo_, Result());

    WriteBytes(dir_.File("plain-reader.bmp"), file);
    const quarnmark::Picture seen = quarnmark::ReadPicture(dir_.File("plain-reader.bmp"));
    ASSERT_EQ(w, seen.width);
    ASSERT_EQ(h, seen.height);
    for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
      for (size_t i = 0; i < rowBytes; ++i) {
        // Frame row 0 is the bottom row.
        ASSERT_LE(std::abs(seen.bgr[y * rowBytes + i] - frame[(h - 1 - y) * rowBytes + i]), 1);
      }
    }
    if (stride == rowBytes) {
      // Unpadded widths give the bytes they always gave.
      std::vector<uint8_t> marked = frame;
      MarkBmpPixels(marked.data(), static_cast<int32_t>(marked.size()), logo_.data());
      EXPECT_TRUE(std::equal(marked.begin(), marked.end(), file.begin() + 54));
    }
  }
}

// Written once by the library with the default logo from a 64 x 40 frame.
// It must keep verifying, and marking its pixels again must change nothing:
// the signature, checksum and logo cycle cannot drift unnoticed.
TEST_F(BmpStill, GoldenStillKeepsVerifying) {
  std::vector<uint8_t> golden = ReadBytes(QUARN_TEST_DATA "/golden.bmp");
  ASSERT_EQ(54u + 64 * 40 * 3, golden.size());
  Extraction found = Check(golden);
  EXPECT_EQ(ExtractStatus::Intact, found.status);
  EXPECT_EQ(logo_, Result());
  std::vector<uint8_t> again = golden;
  MarkBmpPixels(again.data() + 54, static_cast<int32_t>(again.size() - 54), logo_.data());
  EXPECT_EQ(golden, again);
  uint8_t header[54];
  FillBmpHeader(header, 64, 40, 64 * 40 * 3);
  EXPECT_TRUE(std::equal(header, header + 54, golden.begin()));
}

}  // namespace
}  // namespace quarn
