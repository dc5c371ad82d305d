// The committed inputs that once broke the reader, or that fuzzing found,
// replayed: tests/data/regressions/<what>.<status>.<jpg|bmp>, where status is
// the extraction's reason with dashes for spaces ("codec-failure"). Each must
// end with that reason, and with the result, tamper flag and ResultBits
// that the format's failure table gives for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "bmp/bmp_extract.h"
#include "jpeg/frame_header.h"
#include "jpeg/jpeg_extract.h"
#include "jpeg_test_codec.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr ExtractStatus kStatuses[] = {
    ExtractStatus::Intact,        ExtractStatus::Unreadable,
    ExtractStatus::OutOfMemory,   ExtractStatus::NoSignature,
    ExtractStatus::NoFrameHeader, ExtractStatus::BrokenTrailer,
    ExtractStatus::CodecFailure,  ExtractStatus::CodecRepaired,
    ExtractStatus::ChecksumMismatch, ExtractStatus::MixedVotes,
    ExtractStatus::TooManyScans,  ExtractStatus::TooMuchWork,
};

bool StatusNamed(const std::string &name, ExtractStatus *status) {
  for (ExtractStatus s : kStatuses) {
    std::string dashed = DescribeExtractStatus(s);
    std::replace(dashed.begin(), dashed.end(), ' ', '-');
    if (dashed == name) {
      *status = s;
      return true;
    }
  }
  return false;
}

TEST(CorpusRegressions, EveryCaseEndsAsRecorded) {
  testing::StartedModule module;
  testing::NoticeRecorder notices;
  int replayed = 0;
  for (const auto &entry :
       std::filesystem::directory_iterator(QUARN_TEST_DATA "/regressions")) {
    const std::string file = entry.path().filename().string();
    const std::string stem = entry.path().stem().string();
    const std::string format = entry.path().extension().string();
    ExtractStatus expected{};
    ASSERT_TRUE(stem.find('.') != std::string::npos &&
                StatusNamed(stem.substr(stem.rfind('.') + 1), &expected))
        << file << ": no recorded status";
    ASSERT_TRUE(format == ".jpg" || format == ".bmp") << file;

    // An exact copy, so that a read past the end is caught by the
    // sanitizer builds.
    const Bytes bytes = testing::ReadBytes(entry.path().string());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    const auto length = static_cast<int64_t>(bytes.size());
    FindStartOfFrame(exact.get(), length);

    std::memset(module->ResultBits, 7, kLogoBitCount);
    const bool jpeg = format == ".jpg";
    const Extraction found = jpeg ? ExtractJpegFromMemory(*module, exact.get(), length)
                                  : ExtractBmpFromMemory(*module, exact.get(), length);
    EXPECT_EQ(found.status, expected)
        << file << ": " << DescribeExtractStatus(found.status);
    const bool refused = found.status == ExtractStatus::NoFrameHeader ||
                         found.status == ExtractStatus::BrokenTrailer ||
                         found.status == ExtractStatus::NoSignature ||
                         found.status == ExtractStatus::TooManyScans ||
                         found.status == ExtractStatus::TooMuchWork;
    EXPECT_EQ(found.bits == nullptr, refused) << file;
    // A JPEG file that cannot be read as ours says tamper 1; a BMP file
    // without the signature says 0.
    const int tamper = found.status == ExtractStatus::Intact ? 0
                       : refused                             ? (jpeg ? 1 : 0)
                                                             : 1;
    EXPECT_EQ(found.tamper, tamper) << file;
    const Bytes result(module->ResultBits, module->ResultBits + kLogoBitCount);
    if (refused) {
      EXPECT_EQ(result, Bytes(kLogoBitCount, 7)) << file;
    } else {
      for (uint8_t b : result) ASSERT_LE(b, 1) << file;
    }
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace quarn
