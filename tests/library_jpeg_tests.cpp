// The JPEG pair through the exported names of the loaded library: both frame
// formats at any quality, the orientation of the written picture, a frame
// larger than the initial buffers, and the notice of a damaged still.
#include <gtest/gtest.h>

#include "jpeg_test_codec.h"
#include "support/loaded_library.h"

namespace quarn::testing {
namespace {

using Bytes = std::vector<uint8_t>;

struct Extracted {
  const unsigned char *bits;
  int tamper;
};

Extracted Extract(const LoadedLibrary &lib, const std::string &path) {
  int width = 0, height = 0, tamper = -1;
  const unsigned char *bits = lib.extractJpg(path.c_str(), &width, &height, &tamper);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  return {bits, tamper};
}

TEST(LibraryJpeg, SavesAndChecksStillsFromBothFrameFormatsAtAnyQuality) {
  const Bytes logoFile = DefaultLogoFile();
  LoadedLibrary lib(&logoFile);
  const Bytes logo = DefaultLogoBits();
  const int w = 176, h = 144;
  const Bytes frames[] = {MakePhotoFrame(w, h), MakePhotoYuy2(w, h)};
  const std::string path = lib.File("still.jpg");
  for (int packed : {0, 1}) {
    // Qualities outside 1..100 count as 1 and 100.
    for (int quality : {-5, 1, 50, 100, 250}) {
      ASSERT_EQ(lib.embedJpgLoadLib(frames[packed].data(), w, h, packed, 0,
                                    quality, path.c_str()),
                1);
      Extracted found = Extract(lib, path);
      ASSERT_NE(found.bits, nullptr) << "packed " << packed << ", q" << quality;
      EXPECT_EQ(found.tamper, 0) << "packed " << packed << ", q" << quality;
      EXPECT_EQ(Bytes(found.bits, found.bits + 1024), logo);
    }
  }

  Bytes altered = ReadBytes(path);
  altered.push_back(0);
  WriteBytes(path, altered);
  Extracted found = Extract(lib, path);
  EXPECT_EQ(found.bits, nullptr);
  EXPECT_EQ(found.tamper, 1);
}

// The first row handed to the encoder is the top of the picture. The
// caller's first rows are bright, the rest dark.
TEST(LibraryJpeg, OrientationFollowsBothFlags) {
  const Bytes logoFile = DefaultLogoFile();
  LoadedLibrary lib(&logoFile);
  const int w = 32, h = 32;
  Bytes bgr(w * h * 3, 0), yuy2(w * h * 2, 128);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bgr[(y * w + x) * 3 + 2] = y < 8 ? 255 : 0;  // red on black
      yuy2[(y * w + x) * 2] = y < 8 ? 235 : 16;    // white on black
    }
  }
  const std::string path = lib.File("oriented.jpg");
  for (int packed : {256, 1, 255}) {
    for (int rowOrder : {256, 1, 255}) {
      const bool isPacked = packed != 256, rowsReversed = rowOrder != 256;
      ASSERT_EQ(lib.embedJpg(isPacked ? yuy2.data() : bgr.data(), w, h, packed,
                             rowOrder, 90, path.c_str()),
                1);
      const Bytes pixels = DecodePixels(StreamOf(ReadBytes(path)));
      ASSERT_EQ(pixels.size(), bgr.size());
      const int topRed = pixels[0], bottomRed = pixels[(h - 1) * w * 3];
      // Kept when both flags agree, upside down when exactly one is set.
      const bool firstRowOnTop = isPacked == rowsReversed;
      EXPECT_EQ(topRed > 200, firstRowOnTop) << packed << " " << rowOrder;
      EXPECT_EQ(bottomRed > 200, !firstRowOnTop) << packed << " " << rowOrder;
    }
  }
}

TEST(LibraryJpeg, FrameLargerThanTheInitialBuffers) {
  const Bytes logoFile = DefaultLogoFile();
  LoadedLibrary lib(&logoFile);
  const int w = 4096, h = 3072;
  // A photo-like tile repeated, which is quicker to make than the whole.
  const int tw = 512, th = 384;
  const Bytes tile = MakePhotoFrame(tw, th);
  Bytes frame(size_t{w} * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; x += tw) {
      std::copy_n(tile.begin() + static_cast<size_t>(y % th) * tw * 3, tw * 3,
                  frame.begin() + (static_cast<size_t>(y) * w + x) * 3);
    }
  }
  const std::string path = lib.File("large.jpg");
  ASSERT_EQ(lib.embedJpg(frame.data(), w, h, 0, 0, 100, path.c_str()), 1);
  Extracted found = Extract(lib, path);
  ASSERT_NE(found.bits, nullptr);
  EXPECT_EQ(found.tamper, 0);
  EXPECT_EQ(Bytes(found.bits, found.bits + 1024), DefaultLogoBits());
}

void Record(const char *caption, const char *text, void *context) {
  static_cast<std::vector<std::string> *>(context)->push_back(
      std::string(caption) + ": " + text);
}

TEST(LibraryJpeg, DamagedStillShowsOneNoticeToTheHostsHandler) {
  const Bytes logoFile = DefaultLogoFile();
  LoadedLibrary lib(&logoFile);
  const Bytes frame = MakePhotoFrame(96, 64);
  const std::string path = lib.File("damaged.jpg");
  ASSERT_EQ(lib.embedJpg(frame.data(), 96, 64, 0, 0, 90, path.c_str()), 1);
  Bytes file = ReadBytes(path);
  const Bytes stream = StreamOf(file);
  // Cut short, its trailer appended again.
  WriteBytes(path, Concat(Bytes(stream.begin(), stream.begin() + stream.size() * 2 / 3),
                          TrailerOf(file)));
  std::vector<std::string> notices;
  lib.setNoticeHandler(Record, &notices);
  Extracted found = Extract(lib, path);
  lib.setNoticeHandler(nullptr, nullptr);
  EXPECT_NE(found.bits, nullptr);
  EXPECT_EQ(found.tamper, 1);
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "JPEG Error: Premature end of JPEG file"}));
}

}  // namespace
}  // namespace quarn::testing
