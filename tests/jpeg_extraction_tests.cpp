// Watermarked JPEG stills read back: the frame-header walk, the trailer, the
// decode's verdict on altered files, and the committed golden still.
#include <gtest/gtest.h>

#include "jpeg/frame_header.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_trailer.h"
#include "jpeg/jpeg_watermark.h"
#include "jpeg_test_codec.h"
#include "module/random.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using testing::Concat;
using testing::StreamOf;
using testing::TrailerOf;

std::vector<uint8_t> EmbedPhoto(WatermarkModule &module, const std::string &path,
                                int width = 96, int height = 64,
                                int quality = 75) {
  std::vector<uint8_t> frame = testing::MakePhotoFrame(width, height);
  EXPECT_TRUE(EmbedJpeg(module, frame.data(), width, height, false, false,
                        quality, path.c_str()));
  return testing::ReadBytes(path);
}

TEST(JpegExtraction, UnchangedStillGivesTheLogo) {
  testing::StartedModule module;
  testing::TempDir dir;
  std::vector<uint8_t> file = EmbedPhoto(*module, dir.File("a.jpg"));
  Extraction found = ExtractJpeg(*module, dir.File("a.jpg").c_str());
  ASSERT_EQ(found.bits, module->ResultBits);
  EXPECT_EQ(found.tamper, 0);
  EXPECT_EQ(found.status, ExtractStatus::Intact);
  EXPECT_EQ(std::vector<uint8_t>(found.bits, found.bits + 1024),
            testing::DefaultLogoBits());
}

}  // namespace
}  // namespace quarn
