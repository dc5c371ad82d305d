// Watermarked JPEG stills read back: the frame-header walk, the trailer, the
// decode's verdict on altered files, and the committed golden still.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "jpeg/frame_header.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_extract.h"
#include "jpeg/jpeg_trailer.h"
#include "jpeg_test_codec.h"
#include "module/byte_order.h"
#include "module/carrier_log.h"
#include "module/random.h"
#include "module/vote_table.h"
#include "still/jpeg_still_save.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using testing::Concat;
using testing::StreamOf;
using testing::TrailerOf;
using Bytes = std::vector<uint8_t>;

TEST(FindStartOfFrame, WalksSegmentsUpToTheFrameHeader) {
  Bytes app0 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  app0.resize(4 + 16, 0x4A);
  const Bytes sof0 = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00};
  struct Case {
    const char *name;
    Bytes data;
    bool found;
  } const cases[] = {
      {"three bytes", {0xFF, 0xD8, 0xFF}, false},
      {"no SOI", {0xFF, 0xD9, 0xFF, 0xC0, 0, 0, 0, 0}, false},
      {"SOS first", {0xFF, 0xD8, 0xFF, 0xDA, 0, 0, 0, 0}, false},
      {"EOI first", {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0}, false},
      {"SOF0 at once", {0xFF, 0xD8, 0xFF, 0xC0, 0, 0, 0, 0}, true},
      {"SOF0 without four bytes after it", {0xFF, 0xD8, 0xFF, 0xC0, 0, 0, 0}, false},
      {"APP0 then SOF0", Concat(app0, sof0), true},
      {"fill bytes", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC0, 0, 0, 0, 0}, true},
      {"stray bytes before a marker", {0xFF, 0xD8, 0x00, 0x12, 0xFF, 0xC2, 0, 0, 0, 0}, true},
      {"arithmetic SOF9", {0xFF, 0xD8, 0xFF, 0xC9, 0, 0, 0, 0}, true},
      {"DHT is a segment, not a frame",
       {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xDA, 0, 0, 0, 0}, false},
      {"DHT then SOF1", {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xC1, 0, 0, 0, 0}, true},
      {"segment length below 2", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xC0, 0, 0, 0, 0}, false},
      {"segment running past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40, 0xFF, 0xC0, 0, 0}, false},
      {"segment ending at the end", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0xFF, 0xC0}, false},
      {"length cut off", {0xFF, 0xD8, 0xFF, 0xE1, 0x00}, false},
      {"only fill bytes", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF}, false},
  };
  for (const Case &c : cases) {
    // A copy of exactly the bytes, so that a read beyond them is caught by
    // the sanitizer builds.
    auto *exact = new uint8_t[c.data.size()];
    std::memcpy(exact, c.data.data(), c.data.size());
    EXPECT_EQ(FindStartOfFrame(exact, static_cast<int64_t>(c.data.size())),
              c.found)
        << c.name;
    delete[] exact;
  }
}

// A module with a still of a photo-like frame; before each extraction
// WorkingBits is set to the opposite of what the file carries, so that a
// bit comes out right only when its carriers voted for it.
struct StillFixture : ::testing::Test {
  testing::StartedModule module;
  testing::TempDir dir;
  Bytes logo = testing::DefaultLogoBits();
  Bytes file;
  int rotation = 0;

  void SetUp() override { file = MakeStill(240, 176, 90); }

  Bytes MakeStill(int width, int height, int quality) {
    const std::string path = dir.File("still.jpg");
    Save(testing::MakePhotoFrame(width, height, 3), width, height, quality, path);
    rotation = module->RotationOffset;
    return testing::ReadBytes(path);
  }

  // A 24-bit frame, top row first, saved as a still at path.
  void Save(const Bytes &frame, int width, int height, int quality, const std::string &path) {
    ASSERT_EQ(EmbedStatus::Saved,
              EmbedJpeg(*module, frame.data(), testing::Bgr24Frame(width, height, RowOrder::TopFirst),
                        quality, path.c_str())
                  .status);
  }
  void OpposeWorkingBits(int offset) {
    for (int i = 0; i < kLogoBitCount; ++i) {
      module->WorkingBits[i] = 1 - logo[(offset + i) % kLogoBitCount];
    }
  }
  Extraction Extract(const Bytes &bytes) {
    return ExtractJpegFromMemory(*module, bytes.data(),
                                 static_cast<int64_t>(bytes.size()));
  }
  Bytes Result() { return {module->ResultBits, module->ResultBits + 1024}; }
  static Bytes NoiseAfterSeed(uint32_t seed) {
    SeedRandom(seed);
    Bytes noise(kLogoBitCount);
    FillWithNoise(noise.data());
    SeedRandom(seed);
    return noise;
  }
  // Offset of the first byte after the marker code, or npos.
  static size_t FindMarker(const Bytes &bytes, uint8_t code) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] == 0xFF && bytes[i + 1] == code) return i + 2;
    }
    return std::string::npos;
  }
  // The file with its stream replaced, trailer kept.
  Bytes WithStream(const Bytes &stream) const {
    return Concat(stream, TrailerOf(file));
  }
};

TEST_F(StillFixture, UnchangedStillGivesTheLogoFromItsVotes) {
  OpposeWorkingBits(rotation);
  const std::string path = dir.File("still.jpg");
  Extraction found = ExtractJpeg(*module, path.c_str());
  ASSERT_EQ(found.bits, module->ResultBits);
  EXPECT_EQ(found.tamper, 0);
  EXPECT_EQ(found.status, ExtractStatus::Intact);
  EXPECT_EQ(Result(), logo);
  EXPECT_EQ(module->RotationOffset, rotation);
  // Two extractions in a row return the same place.
  EXPECT_EQ(ExtractJpeg(*module, path.c_str()).bits, found.bits);
}

TEST_F(StillFixture, UnreadableOrForeignFilesGiveNullAndTamper) {
  Bytes sos = {0xFF, 0xD8, 0xFF, 0xDA};
  sos.resize(64, 0);
  Bytes noSoi = file;
  noSoi[1] = 0xD9;
  Bytes appended = file;
  appended.push_back(0);
  struct Case {
    const char *name;
    Bytes data;
    ExtractStatus status;
  } cases[] = {
      {"23 bytes", Bytes(file.begin(), file.begin() + 23), ExtractStatus::BrokenTrailer},
      {"no SOI", noSoi, ExtractStatus::NoFrameHeader},
      {"SOS before a frame header", sos, ExtractStatus::NoFrameHeader},
      {"a byte appended", appended, ExtractStatus::BrokenTrailer},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (int at = 0; at < 20; ++at) {
    Bytes changed = file;
    changed[changed.size() - 24 + at] ^= 0x10;
    all.push_back({"a chain byte changed", changed, ExtractStatus::BrokenTrailer});
  }
  for (uint32_t offset : {1024u, 0xFFFFFFFFu, 0x00010000u}) {
    Bytes changed = file;
    PutLe32(changed.data() + changed.size() - 4, offset);
    all.push_back({"rotation outside 0..1023", changed, ExtractStatus::BrokenTrailer});
  }
  const Bytes before(1024, 1);
  for (const Case &c : all) {
    std::memset(module->ResultBits, 1, 1024);
    Extraction found = Extract(c.data);
    EXPECT_EQ(found.bits, nullptr) << c.name;
    EXPECT_EQ(found.tamper, 1) << c.name;
    EXPECT_EQ(found.status, c.status) << c.name;
    EXPECT_EQ(Result(), before) << c.name;
  }
  for (const std::string &path : {dir.File("none.jpg"), dir.path().string()}) {
    Extraction found = ExtractJpeg(*module, path.c_str());
    EXPECT_EQ(found.bits, nullptr);
    EXPECT_EQ(found.tamper, 1);
    EXPECT_EQ(found.status, ExtractStatus::Unreadable);
  }
}

TEST_F(StillFixture, AnotherRotationOffsetReadsAsARotatedLogo) {
  for (int other : {0, 1023, (rotation + 5) % 1024}) {
    Bytes changed = file;
    PutLe32(changed.data() + changed.size() - 4, static_cast<uint32_t>(other));
    OpposeWorkingBits(rotation);
    Extraction found = Extract(changed);
    ASSERT_EQ(found.tamper, 0);
    for (int j = 0; j < kLogoBitCount; ++j) {
      ASSERT_EQ(module->ResultBits[j], logo[(j + rotation - other + 2048) % 1024])
          << "offset " << other << ", position " << j;
    }
  }
}

TEST_F(StillFixture, ReencodedStillIsAltered) {
  int width = 0, height = 0;
  Bytes pixels = testing::DecodePixels(StreamOf(file), &width, &height);
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  Bytes again = WithStream(testing::PlainEncode(pixels, width, height, 98));
  SeedRandom(5);
  const Bytes noise = NoiseAfterSeed(5);
  Extraction found = Extract(again);
  EXPECT_EQ(found.tamper, 1);
  EXPECT_EQ(found.status, ExtractStatus::MixedVotes);
  EXPECT_EQ(Result(), noise);
}

// Damaged entropy-coded data: the codec's first warning is shown once and
// ends the decode; nothing of the votes is used.
TEST_F(StillFixture, DamagedScanShowsOneNoticeAndIsAltered) {
  Bytes damaged = file;
  const size_t scan = FindMarker(damaged, 0xDA);
  ASSERT_NE(scan, std::string::npos);
  const size_t middle = scan + (damaged.size() - 24 - scan) / 2;
  for (size_t i = middle; i < middle + 64; i += 2) {
    damaged[i] = 0xFF;  // a stuffed 0xFF: sixteen one bits, no Huffman code
    damaged[i + 1] = 0x00;
  }
  testing::NoticeRecorder notices;
  for (int image = 1; image <= 2; ++image) {
    OpposeWorkingBits(0);
    const Bytes working(module->WorkingBits, module->WorkingBits + 1024);
    const Bytes noise = NoiseAfterSeed(40 + image);
    Extraction found = Extract(damaged);
    EXPECT_EQ(found.bits, module->ResultBits);
    EXPECT_EQ(found.tamper, 1);
    EXPECT_EQ(found.status, ExtractStatus::CodecRepaired);
    EXPECT_EQ(Result(), noise);
    EXPECT_EQ(Bytes(module->WorkingBits, module->WorkingBits + 1024), working);
    ASSERT_EQ(notices.texts.size(), static_cast<size_t>(image));
    EXPECT_EQ(notices.captions.back(), "JPEG Error");
    EXPECT_EQ(notices.texts.back().rfind("Corrupt JPEG data", 0), 0u)
        << notices.texts.back();
  }
}

TEST_F(StillFixture, StillCutShortWithItsTrailerIsAltered) {
  const Bytes stream = StreamOf(file);
  testing::NoticeRecorder notices;
  Extraction found =
      Extract(WithStream(Bytes(stream.begin(), stream.begin() + stream.size() / 2)));
  EXPECT_EQ(found.tamper, 1);
  EXPECT_EQ(found.status, ExtractStatus::CodecRepaired);
  ASSERT_EQ(notices.texts.size(), 1u);
  EXPECT_EQ(notices.texts[0], "Premature end of JPEG file");
}

TEST_F(StillFixture, FatalStructuralErrorsShowNothing) {
  const Bytes stream = StreamOf(file);
  struct Edit {
    const char *name;
    uint8_t marker;
    size_t offset;  // from the byte after the marker code
    uint8_t value;
  } const edits[] = {
      {"12-bit precision", 0xC0, 2, 12},
      {"SOS names no frame component", 0xDA, 3, 9},
      {"DQT table index 5", 0xDB, 2, 5},
  };
  testing::NoticeRecorder notices;
  for (const Edit &e : edits) {
    Bytes changed = stream;
    const size_t at = FindMarker(changed, e.marker);
    ASSERT_NE(at, std::string::npos) << e.name;
    changed[at + e.offset] = e.value;
    OpposeWorkingBits(0);
    const Bytes working(module->WorkingBits, module->WorkingBits + 1024);
    const Bytes noise = NoiseAfterSeed(9);
    Extraction found = Extract(WithStream(changed));
    EXPECT_EQ(found.bits, module->ResultBits) << e.name;
    EXPECT_EQ(found.tamper, 1) << e.name;
    EXPECT_EQ(found.status, ExtractStatus::CodecFailure) << e.name;
    EXPECT_EQ(Result(), noise) << e.name;
    EXPECT_EQ(Bytes(module->WorkingBits, module->WorkingBits + 1024), working);
  }
  EXPECT_TRUE(notices.texts.empty());
}

TEST_F(StillFixture, MidGreyStillHasNoVoteAndKeepsWorkingBits) {
  Bytes grey(64 * 48 * 3, 128);
  const std::string path = dir.File("grey.jpg");
  Save(grey, 64, 48, 75, path);
  const int offset = module->RotationOffset;
  Bytes pattern(kLogoBitCount);
  for (int i = 0; i < kLogoBitCount; ++i) pattern[i] = (i * 7 / 3) & 1;
  std::memcpy(module->WorkingBits, pattern.data(), kLogoBitCount);
  Extraction found = ExtractJpeg(*module, path.c_str());
  EXPECT_EQ(found.tamper, 0);
  for (int i = 0; i < kLogoBitCount; ++i) {
    ASSERT_EQ(module->ResultBits[(i + offset) % 1024], pattern[i]);
  }
}

// Votes of a stream with several scans come in the codec's output order:
// band by band (one MCU row), component by component, each block row of the
// band across the component's full width.
VoteTable MultiScanVotes(const testing::StreamCoefficients &coded) {
  VoteTable table = {};
  int cursor = 0;
  const int bands = (coded.height + 15) / 16;
  for (int band = 0; band < bands; ++band) {
    for (const auto &plane : coded.planes) {
      for (int by = 0; by < plane.vSampling; ++by) {
        const int row = band * plane.vSampling + by;
        if (row >= plane.heightInBlocks) continue;
        for (int col = 0; col < plane.widthInBlocks; ++col) {
          for (int k = 0; k < DCTSIZE2; ++k) {
            const int v = plane.Block(row, col)[k];
            if (v >= -3 && v <= 3) continue;
            ++(v & 1 ? table.entries[cursor].ones : table.entries[cursor].zeros);
            cursor = (cursor + 1) % kLogoBitCount;
          }
        }
      }
    }
  }
  return table;
}

// A decode that keeps a carrier log counts its votes from the log: they
// must be the plain decode's, entry for entry, in each order the codec hands
// blocks over and on a still whose votes are mixed.
TEST_F(StillFixture, ACarrierLogLeavesTheVotesAsThePlainDecodeCountsThem) {
  const Bytes stream = StreamOf(file);
  const Bytes painted = testing::EditCoefficients(stream, [](int component, int row, int, JCOEF *block) {
    if (component == 0 && row < 4) block[1] = static_cast<JCOEF>(block[1] + 9);
  });
  const struct {
    const char *name;
    Bytes stream;
  } cases[] = {{"baseline", stream},
               {"progressive", testing::RewriteCoefficients(stream, testing::Rewrite::Progressive)},
               {"scan per component", testing::RewriteCoefficients(stream, testing::Rewrite::ScanPerComponent)},
               {"painted", painted}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<int32_t>(c.stream.size());
    uint8_t plainBits[kLogoBitCount] = {}, loggedBits[kLogoBitCount] = {};
    VoteTable plain, logged;
    CarrierLog log;
    const ExtractStatus status = DecodeWatermarkedJpeg(c.stream.data(), n, plainBits, &plain);
    EXPECT_EQ(DecodeWatermarkedJpeg(c.stream.data(), n, loggedBits, &logged, &log), status);
    EXPECT_TRUE(log.complete);
    for (int i = 0; i < kLogoBitCount; ++i) {
      ASSERT_EQ(logged.entries[i].zeros, plain.entries[i].zeros) << i;
      ASSERT_EQ(logged.entries[i].ones, plain.entries[i].ones) << i;
    }
    EXPECT_EQ(std::memcmp(plainBits, loggedBits, kLogoBitCount), 0);
    ReleaseCarrierLog(log);
  }
}

// A decode that ends early leaves in its log the blocks it got through:
// counted and in order, their carriers adding up to the log's.
TEST_F(StillFixture, ACarrierLogKeepsTheBlocksOfADecodeThatEndsEarly) {
  const Bytes stream = StreamOf(file);
  const Bytes cut(stream.begin(), stream.begin() + stream.size() / 2);
  testing::NoticeRecorder notices;
  uint8_t bits[kLogoBitCount] = {};
  CarrierLog whole, early;
  ASSERT_EQ(DecodeWatermarkedJpeg(stream.data(), static_cast<int32_t>(stream.size()), bits,
                                  nullptr, &whole),
            ExtractStatus::Intact);
  EXPECT_EQ(DecodeWatermarkedJpeg(cut.data(), static_cast<int32_t>(cut.size()), bits, nullptr,
                                  &early),
            ExtractStatus::CodecRepaired);
  ASSERT_GT(early.blockCount, 0);
  ASSERT_LT(early.blockCount, whole.blockCount);
  int64_t carriers = 0;
  for (int64_t b = 0; b < early.blockCount; ++b) {
    EXPECT_EQ(early.blocks[b].row, whole.blocks[b].row) << b;
    EXPECT_EQ(early.blocks[b].column, whole.blocks[b].column) << b;
    carriers += early.blocks[b].carriers;
  }
  EXPECT_EQ(early.carrierCount, carriers);
  ReleaseCarrierLog(whole);
  ReleaseCarrierLog(early);
}

TEST_F(StillFixture, ProgressiveRewriteCountsInTheOutputOrder) {
  const Bytes progressive =
      testing::RewriteCoefficients(StreamOf(file), testing::Rewrite::Progressive);
  ASSERT_FALSE(progressive.empty());
  const VoteTable expected = MultiScanVotes(testing::ReadCoefficients(progressive));
  uint8_t decided[kLogoBitCount] = {};
  const bool mixed = VoteDecision(expected, decided);
  // The codec's memory limit is our own: JPEGMEM of 1000 bytes, too little
  // for the picture's coefficients, changes nothing.
  for (const char *jpegmem : {static_cast<const char *>(nullptr), "1"}) {
    if (jpegmem != nullptr) setenv("JPEGMEM", jpegmem, 1);
    uint8_t bits[kLogoBitCount] = {};
    VoteTable votes;
    const ExtractStatus status = DecodeWatermarkedJpeg(
        progressive.data(), static_cast<int32_t>(progressive.size()), bits, &votes);
    unsetenv("JPEGMEM");
    EXPECT_EQ(status, mixed ? ExtractStatus::MixedVotes : ExtractStatus::Intact);
    for (int i = 0; i < kLogoBitCount; ++i) {
      ASSERT_EQ(votes.entries[i].zeros, expected.entries[i].zeros) << i;
      ASSERT_EQ(votes.entries[i].ones, expected.entries[i].ones) << i;
    }
  }
  EXPECT_EQ(Extract(WithStream(progressive)).tamper, mixed ? 1 : 0);
}

TEST_F(StillFixture, ArithmeticRewriteKeepsTheVerdict) {
  const Bytes arithmetic =
      testing::RewriteCoefficients(StreamOf(file), testing::Rewrite::Arithmetic);
  ASSERT_NE(FindMarker(arithmetic, 0xC9), std::string::npos);
  OpposeWorkingBits(rotation);
  Extraction found = Extract(WithStream(arithmetic));
  EXPECT_EQ(found.tamper, 0);
  EXPECT_EQ(Result(), logo);
}

// Checking decodes with raw output and counts in place of the transform.
// The plain codec's full decompression, counting every block that its
// inverse DCT transforms, meets the same blocks in the same order, the same
// first warning and the same failures, in every stream form.
TEST_F(StillFixture, CountingMeetsWhatTheFullDecodeMeets) {
  using testing::Rewrite;
  const Bytes still = StreamOf(file);
  const Bytes progressive = testing::RewriteCoefficients(still, Rewrite::Progressive);
  // The first scans of a stream of several, then its end: the codec
  // smooths the blocks whose later scans are missing before transforming.
  const auto firstScans = [](const Bytes &stream, int scans) {
    size_t at = 0;
    for (int seen = 0; seen <= scans; ++at) {
      if (stream.at(at) == 0xFF && stream.at(at + 1) == 0xDA) ++seen;
    }
    Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(at - 1));
    return Concat(cut, Bytes{0xFF, 0xD9});
  };
  // The byte at offset from the one after the marker code (-1: the code).
  const auto edited = [](Bytes stream, uint8_t marker, int offset, uint8_t value) {
    stream.at(static_cast<size_t>(static_cast<int>(FindMarker(stream, marker)) + offset)) = value;
    return stream;
  };
  Bytes textured(64 * 48);
  for (size_t i = 0; i < textured.size(); ++i) {
    textured[i] = static_cast<uint8_t>((i * 37) ^ (i >> 6) * 11);
  }
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"our still", still},
      {"odd sizes", StreamOf(MakeStill(33, 17, 100))},
      {"8 x 8", StreamOf(MakeStill(8, 8, 90))},
      {"progressive", progressive},
      {"progressive, DC scan only", firstScans(progressive, 1)},
      {"progressive, six scans", firstScans(progressive, 6)},
      {"arithmetic", testing::RewriteCoefficients(still, Rewrite::Arithmetic)},
      {"arithmetic progressive",
       testing::RewriteCoefficients(still, Rewrite::ArithmeticProgressive)},
      {"a scan per component", testing::RewriteCoefficients(still, Rewrite::ScanPerComponent)},
      {"grayscale", testing::PlainEncodeGray(textured, 64, 48, 2)},
      {"cut short", Bytes(still.begin(), still.begin() + static_cast<ptrdiff_t>(still.size() / 2))},
      {"JFIF version 2", edited(still, 0xE0, 7, 2)},
      {"lossless frame", edited(still, 0xC0, -1, 0xC3)},
      // Cb sampled 2 x 1 beside Y at 3 x 2: not a whole factor.
      {"fractional sampling", edited(edited(still, 0xC0, 9, 0x32), 0xC0, 12, 0x21)},
  };
  // The corpus too, but for the streams whose checking now sees more than
  // the plain codec: arithmetic-coded data that meets a marker early, and
  // streams refused for the work they ask for.
  for (const auto &entry :
       std::filesystem::directory_iterator(QUARN_TEST_DATA "/regressions")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".jpg" || name.rfind("arithmetic-", 0) == 0 ||
        name.find(".too-m") != std::string::npos) {
      continue;
    }
    cases.emplace_back(entry.path().filename().string(),
                       StreamOf(testing::ReadBytes(entry.path().string())));
  }
  for (const auto &[name, stream] : cases) {
    ASSERT_FALSE(stream.empty()) << name;
    const testing::FullDecode expected = testing::DecodeCountingEveryBlock(stream);
    testing::NoticeRecorder notices;
    uint8_t bits[kLogoBitCount] = {};
    VoteTable votes = {};
    const ExtractStatus status =
        DecodeWatermarkedJpeg(stream.data(), static_cast<int32_t>(stream.size()), bits, &votes);
    if (expected.failed) {
      EXPECT_EQ(status, ExtractStatus::CodecFailure) << name;
      EXPECT_TRUE(notices.texts.empty()) << name;
    } else if (!expected.warning.empty()) {
      EXPECT_EQ(status, ExtractStatus::CodecRepaired) << name;
      EXPECT_EQ(notices.texts, std::vector<std::string>{expected.warning}) << name;
    } else {
      uint8_t decided[kLogoBitCount] = {};
      const bool mixed = VoteDecision(expected.votes, decided);
      EXPECT_EQ(status, mixed ? ExtractStatus::MixedVotes : ExtractStatus::Intact) << name;
      EXPECT_TRUE(notices.texts.empty()) << name;
      for (int i = 0; i < kLogoBitCount; ++i) {
        ASSERT_EQ(votes.entries[i].zeros, expected.votes.entries[i].zeros) << name << ", " << i;
        ASSERT_EQ(votes.entries[i].ones, expected.votes.entries[i].ones) << name << ", " << i;
      }
    }
  }
}

// A few hundred bytes declaring a 65500 x 65500 progressive picture: its
// coefficients would need gigabytes, so the codec's memory limit refuses it.
TEST_F(StillFixture, HugeProgressivePictureFailsAtTheMemoryLimit) {
  Bytes small(16 * 16 * 3, 90);
  const std::string path = dir.File("small.jpg");
  Save(small, 16, 16, 75, path);
  Bytes huge = testing::RewriteCoefficients(StreamOf(testing::ReadBytes(path)),
                                            testing::Rewrite::Progressive);
  const size_t sof = FindMarker(huge, 0xC2);
  ASSERT_NE(sof, std::string::npos);
  for (size_t at : {sof + 3, sof + 5}) {
    huge[at] = 0xFF;
    huge[at + 1] = 0xDC;  // 65500
  }
  testing::NoticeRecorder notices;
  Extraction found = Extract(WithStream(huge));
  EXPECT_EQ(found.tamper, 1);
  EXPECT_EQ(found.status, ExtractStatus::CodecFailure);
  EXPECT_TRUE(notices.texts.empty());
}

TEST_F(StillFixture, LargeFileGrowsOnlyTheStreamBuffer) {
  const Bytes big = MakeStill(1600, 1200, 100);
  ASSERT_GT(big.size(), static_cast<size_t>(kInitialBufferCapacity));
  // Embedding left room for the stream; extraction needs the file's length.
  GrowBuffer(module->StreamBuffer, 0);
  const int32_t frameCapacity = module->FrameBuffer.capacity;
  OpposeWorkingBits(rotation);
  Extraction found = ExtractJpeg(*module, dir.File("still.jpg").c_str());
  EXPECT_EQ(found.tamper, 0);
  EXPECT_EQ(Result(), logo);
  EXPECT_GE(module->StreamBuffer.capacity, static_cast<int32_t>(big.size()));
  EXPECT_EQ(module->FrameBuffer.capacity, frameCapacity);
}

// Written once by the library with the default logo; it must keep
// verifying, so that the trailer step and the carrier order cannot drift.
TEST(GoldenStill, KeepsVerifying) {
  testing::StartedModule module;
  const Bytes file = testing::ReadBytes(QUARN_TEST_DATA "/golden.jpg");
  const Bytes logo = testing::DefaultLogoBits();
  const int offset = static_cast<int>(GetLe32(file.data() + file.size() - 4));
  for (int i = 0; i < kLogoBitCount; ++i) {
    module->WorkingBits[i] = 1 - logo[(offset + i) % kLogoBitCount];
  }
  Extraction found = ExtractJpeg(*module, QUARN_TEST_DATA "/golden.jpg");
  ASSERT_EQ(found.tamper, 0);
  EXPECT_EQ(Bytes(found.bits, found.bits + 1024), logo);
}

}  // namespace
}  // namespace quarn
