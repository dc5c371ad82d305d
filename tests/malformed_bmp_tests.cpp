// BMP files made from our own output and then broken, each held to the
// reader's failure table: result, tamper flag, ResultBits kept or replaced.
#include <gtest/gtest.h>

#include <cstring>

#include "bmp/bmp_embed.h"
#include "bmp/bmp_extract.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using testing::StartedModule;

// Kept goes with a null bits pointer and a buffer the call left alone, Logo with the exact logo,
// and Noise with zeros and ones that differ from the logo.
enum class Bits { Kept, Logo, Noise };

struct Expectation {
  ExtractStatus status;
  int tamper;
  Bits bits;
};

class MalformedBmp : public ::testing::Test {
 protected:
  // still_ ends up as the 54 header bytes followed by the 1536 pixel bytes, 1590 in all, so pixel
  // byte p sits at file offset 54 + p.
  void SetUp() override {
    // 32 x 16: 1536 pixel bytes, every logo position carried at least once.
    std::vector<uint8_t> frame = testing::MakePhotoFrame(32, 16, 5);
    uint8_t header[54];
    Embedding failure;
    int32_t n = ComposeWatermarkedBmp(
        *module_, frame.data(), testing::Bgr24Frame(32, 16, RowOrder::BottomFirst), header,
        failure);
    ASSERT_EQ(32 * 16 * 3, n);
    still_.assign(header, header + 54);
    still_.insert(still_.end(), module_->FrameBuffer.data, module_->FrameBuffer.data + n);
  }

  void Expect(const std::vector<uint8_t> &file, const Expectation &e, const std::string &what) {
    // 7 is no bit value, so a buffer still full of sevens proves that the call wrote nothing to
    // it.
    std::memset(module_->ResultBits, 7, kLogoBitCount);
    Extraction found = ExtractBmpFromMemory(*module_, file.data(),
                                            static_cast<int64_t>(file.size()));
    ASSERT_EQ(e.status, found.status) << what;
    ASSERT_EQ(e.tamper, found.tamper) << what;
    // The pointer must be null exactly when the old bits are kept; a row that replaces them must
    // also return them.
    ASSERT_EQ(e.bits == Bits::Kept, found.bits == nullptr) << what;
    std::vector<uint8_t> bits(module_->ResultBits, module_->ResultBits + kLogoBitCount);
    switch (e.bits) {
      case Bits::Kept: ASSERT_EQ(std::vector<uint8_t>(kLogoBitCount, 7), bits) << what; break;
      case Bits::Logo: ASSERT_EQ(logo_, bits) << what; break;
      case Bits::Noise:
        // The generator is not seeded here, so the noise cannot be predicted; it is held only to
        // differing from the logo and to the range 0 to 1.
        ASSERT_NE(logo_, bits) << what;
        for (uint8_t b : bits) ASSERT_LE(b, 1) << what;
        break;
    }
  }

  StartedModule module_;
  std::vector<uint8_t> still_;
  const std::vector<uint8_t> logo_ = testing::DefaultLogoBits();
};

TEST_F(MalformedBmp, EveryTruncation) {
  for (size_t length = 0; length < still_.size(); ++length) {
    std::vector<uint8_t> cut(still_.begin(), still_.begin() + length);
    // The signature is accepted only once 160 pixel bytes are there: 213 bytes still give
    // NoSignature, while 214 give a checksum mismatch.
    if (length < 54 + 160) {
      Expect(cut, {ExtractStatus::NoSignature, 0, Bits::Kept}, "length " + std::to_string(length));
    } else {
      Expect(cut, {ExtractStatus::ChecksumMismatch, 1, Bits::Noise},
             "length " + std::to_string(length));
    }
  }
  Expect(still_, {ExtractStatus::Intact, 0, Bits::Logo}, "whole");
}

TEST_F(MalformedBmp, EveryByteOfEachFieldChanged) {
  for (size_t at = 0; at < still_.size(); ++at) {
    std::vector<uint8_t> changed = still_;
    changed[at] ^= 1;
    const std::string what = "byte " + std::to_string(at);
    if (at < 54) {
      Expect(changed, {ExtractStatus::Intact, 0, Bits::Logo}, what);  // header unread
    } else if (at < 54 + 128) {
      // Offsets 54 to 181, the first 128 pixel bytes, decide whether a signature is found at all;
      // from 182 on a flipped bit shows as a checksum mismatch.
      Expect(changed, {ExtractStatus::NoSignature, 0, Bits::Kept}, what);
    } else {
      Expect(changed, {ExtractStatus::ChecksumMismatch, 1, Bits::Noise}, what);
    }
  }
}

TEST_F(MalformedBmp, BytesAppendedOrDimensionsLying) {
  std::vector<uint8_t> longer = still_;
  longer.push_back(2);  // the reader takes pixel bytes up to the end of the file
  Expect(longer, {ExtractStatus::ChecksumMismatch, 1, Bits::Noise}, "a byte appended");
  std::vector<uint8_t> lying = still_;
  // These are the low bytes of the little-endian sizes, so the header now claims 255 x 127 instead
  // of 32 x 16.
  lying[18] = 0xFF;  // width and height are not read
  lying[22] = 0x7F;
  Expect(lying, {ExtractStatus::Intact, 0, Bits::Logo}, "lying header");
}

}  // namespace
}  // namespace quarn
