// The detailed verdict: each reason on a still edited the way it names, the
// evidence of an intact still, a clean start for every file, the versioned
// structure through the export, and the export's tamper flag next to the
// extractors' on the same files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp/bmp_embed.h"
#include "bmp/bmp_extract.h"
#include "bmp/bmp_format.h"
#include "jpeg_test_codec.h"
#include "module/byte_order.h"
#include "seal/seal_keys.h"
#include "still/bmp_still_save.h"
#include "still/jpeg_still_save.h"
#include "support/loaded_library.h"
#include "support/test_support.h"
#include "verdict/still_verdict.h"

namespace quarn::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes JpegStill(WatermarkModule &module, int width, int height, int quality = 90) {
  const Bytes frame = MakePhotoFrame(width, height);
  Embedding failure;
  const int32_t n = ComposeWatermarkedJpeg(
      module, frame.data(), Bgr24Frame(width, height, RowOrder::TopFirst), quality, failure);
  if (n <= 0) throw std::runtime_error("the JPEG still was not composed");
  return Bytes(module.StreamBuffer.data, module.StreamBuffer.data + n);
}

Bytes BmpStill(WatermarkModule &module, int width, int height) {
  const Bytes frame = MakePhotoFrame(width, height);
  uint8_t header[kBmpHeaderBytes];
  Embedding failure;
  const int32_t n = ComposeWatermarkedBmp(
      module, frame.data(), Bgr24Frame(width, height, RowOrder::BottomFirst), header, failure);
  if (n <= 0) throw std::runtime_error("the BMP still was not composed");
  Bytes file(kBmpHeaderBytes + static_cast<size_t>(n));
  std::memcpy(file.data(), header, kBmpHeaderBytes);
  std::memcpy(file.data() + kBmpHeaderBytes, module.FrameBuffer.data, static_cast<size_t>(n));
  return file;
}

QuarnVerdict Verify(WatermarkModule &module, const Bytes &file) {
  QuarnVerdict verdict;
  VerifyStillBytes(module, file.data(), static_cast<int64_t>(file.size()), verdict);
  return verdict;
}

// The stream of a still with bytes put in at offset, trailer kept.
Bytes Inserted(const Bytes &still, size_t offset, const Bytes &bytes) {
  Bytes out = still;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin(), bytes.end());
  return out;
}

// Offset of the first segment with this marker.
size_t SegmentAt(const Bytes &stream, uint8_t marker) {
  for (size_t p = 2; p + 4 <= stream.size(); p += 2 + (stream[p + 2] << 8 | stream[p + 3])) {
    if (stream[p + 1] == marker) return p;
  }
  throw std::runtime_error("no such segment");
}

Bytes Rewritten(const Bytes &still, Rewrite form) {
  return Concat(RewriteCoefficients(StreamOf(still), form), TrailerOf(still));
}

// Moves the low bit of one marked byte of a BMP still and the opposite way
// in another byte (of another logo position), so that the checksum holds.
Bytes WithBalancedFlips(Bytes bmp, size_t first) {
  uint8_t &a = bmp[kBmpHeaderBytes + first];
  const int delta = (a & 1) != 0 ? -1 : 1;
  a = static_cast<uint8_t>(a + delta);
  for (size_t p = first + 1; p < bmp.size() - kBmpHeaderBytes; ++p) {
    uint8_t &b = bmp[kBmpHeaderBytes + p];
    if (((b & 1) != 0) == (delta > 0)) {
      b = static_cast<uint8_t>(b - delta);
      return bmp;
    }
  }
  throw std::runtime_error("no byte to balance the flip");
}

// A padded BMP still (97 pixels make rows of 291 bytes and one of padding)
// as a lossless re-save leaves it: every padding byte zero.
Bytes WithPaddingZeroed(Bytes bmp, int width, int height) {
  const size_t stride = BmpPaddedRowBytes(width);
  for (int row = 0; row < height; ++row) {
    for (size_t x = size_t(width) * 3; x < stride; ++x) bmp[kBmpHeaderBytes + row * stride + x] = 0;
  }
  return bmp;
}

// A BMP still whose header's width and height say otherwise.
Bytes WithHeaderSize(Bytes bmp, uint32_t width, uint32_t height) {
  PutLe32(bmp.data() + 18, width);
  PutLe32(bmp.data() + 22, height);
  return bmp;
}

struct Case {
  const char *name;
  Bytes file;
  QuarnVerdictKind verdict;
  const char *text;  // the reason text starts with this
  int tamper;        // what the extractor of the format reports
};

// Stills edited the way each reason names, written by the default logo's
// module; all read 32 x 32 or larger pictures at quality 75.
std::vector<Case> EditedStills(WatermarkModule &module) {
  StartedModule other, sealing;
  for (uint8_t &bit : other->LogoBits) bit ^= 1;
  const std::vector<uint8_t> seed(32, 7);
  if (!SetSealKey(sealing->Seal, seed.data(), 32)) throw std::runtime_error("no seal key");
  const Bytes jpeg = JpegStill(module, 320, 240);
  const Bytes bmp = BmpStill(module, 96, 64);
  const Bytes stream = StreamOf(jpeg);
  Bytes app0Density = jpeg, quantEntry = jpeg, badTable = jpeg, brokenChain = jpeg;
  app0Density[SegmentAt(stream, 0xE0) + 4 + 9] = 72;  // horizontal density
  quantEntry[SegmentAt(stream, 0xDB) + 4 + 1 + 63] ^= 1;  // last luminance entry
  badTable[SegmentAt(stream, 0xDA) + 4 + 2] = 0x22;  // Y on undefined tables
  brokenChain[jpeg.size() - 24 + 6] ^= 0x10;
  // The picture as the codec decodes it, encoded again by the plain codec.
  Bytes pixels = DecodePixels(stream);
  for (size_t i = 0; i < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  const Bytes reencoded = Concat(PlainEncode(pixels, 320, 240, 90), TrailerOf(jpeg));
  Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
  truncated = Concat(truncated, TrailerOf(jpeg));
  Bytes pixelChanged = bmp;
  pixelChanged[kBmpHeaderBytes + 5000] ^= 2;
  Bytes plainBmp = bmp;
  plainBmp[kBmpHeaderBytes + 3] ^= 1;  // one bit of the signature
  const Bytes padded = BmpStill(module, 97, 64);
  const Bytes paddingZeroed = WithPaddingZeroed(padded, 97, 64);
  Bytes paddingAndPixel = paddingZeroed;
  paddingAndPixel[kBmpHeaderBytes + 5000] ^= 2;
  Bytes sizeField = bmp;
  PutLe32(sizeField.data() + 2, static_cast<uint32_t>(bmp.size() + 1));
  const Bytes comment = {0xFF, 0xFE, 0x00, 0x06, 'n', 'o', 't', 'e'};
  const Bytes app1 = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
  const Bytes app15 = {0xFF, 0xEF, 0x00, 0x06, 'n', 'o', 't', 'e'};
  // A run of a manifest store's box, and an APP11 segment of another box.
  const Bytes manifestRun = {0xFF, 0xEB, 0x00, 0x1A, 'J', 'P', 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x10,
                             'j', 'u', 'm', 'b', 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes otherApp11 = {0xFF, 0xEB, 0x00, 0x1A, 'J', 'P', 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x10,
                            'j', 'x', 'l', 'c', 0, 0, 0, 0, 0, 0, 0, 0};
  return {
      {"JPEG as written", jpeg, QUARN_VERDICT_INTACT, "intact", 0},
      {"BMP as written", bmp, QUARN_VERDICT_INTACT, "intact", 0},
      {"JPEG of another logo", JpegStill(*other, 320, 240), QUARN_VERDICT_ALTERED,
       "foreign logo", 0},
      {"BMP of another logo", BmpStill(*other, 96, 64), QUARN_VERDICT_ALTERED,
       "foreign logo", 0},
      {"JPEG of 64 x 48", JpegStill(module, 64, 48), QUARN_VERDICT_UNVERIFIABLE,
       "too few carriers: ", 0},
      {"BMP of 20 x 20", BmpStill(module, 20, 20), QUARN_VERDICT_UNVERIFIABLE,
       "too few carriers: 1040", 0},
      {"APP1 after APP0", Inserted(jpeg, SegmentAt(stream, 0xDB), app1),
       QUARN_VERDICT_ALTERED, "segment added: APP1", 0},
      {"comment before APP0", Inserted(jpeg, 2, comment), QUARN_VERDICT_ALTERED,
       "segment added: COM", 0},
      // The seal's segment is the encoder's own; another APP15 is not.
      {"sealed", JpegStill(*sealing, 320, 240), QUARN_VERDICT_INTACT, "intact", 0},
      {"APP15 after APP0", Inserted(jpeg, SegmentAt(stream, 0xDB), app15),
       QUARN_VERDICT_ALTERED, "segment added: APP15", 0},
      // So are a manifest's APP11 segments right after APP0, and nothing
      // else of APP11, nor those segments anywhere else.
      {"manifest segments", Inserted(Inserted(jpeg, 20, manifestRun), 20, manifestRun),
       QUARN_VERDICT_INTACT, "intact", 0},
      {"APP11 of another box", Inserted(jpeg, 20, otherApp11), QUARN_VERDICT_ALTERED,
       "segment added: APP11", 0},
      {"manifest segment after the tables", Inserted(jpeg, SegmentAt(stream, 0xC0), manifestRun),
       QUARN_VERDICT_ALTERED, "segment added: APP11", 0},
      {"bytes after EOI", Inserted(jpeg, stream.size(), {0, 0}), QUARN_VERDICT_ALTERED,
       "segment added: data after EOI", 0},
      {"Huffman tables optimised", Rewritten(jpeg, Rewrite::OptimizedHuffman),
       QUARN_VERDICT_ALTERED, "rewritten: Huffman tables differ", 0},
      {"restart markers", Rewritten(jpeg, Rewrite::RestartEveryMcu), QUARN_VERDICT_ALTERED,
       "rewritten: restart markers added", 0},
      {"arithmetic coding", Rewritten(jpeg, Rewrite::Arithmetic), QUARN_VERDICT_ALTERED,
       "rewritten: frame header differs", 0},
      {"JFIF density", app0Density, QUARN_VERDICT_ALTERED, "rewritten: JFIF header differs",
       0},
      {"quantization entry", quantEntry, QUARN_VERDICT_ALTERED,
       "rewritten: quantization tables differ", 0},
      {"re-encoded", reencoded, QUARN_VERDICT_ALTERED, "mixed votes", 1},
      {"BMP bits moved, checksum kept", WithBalancedFlips(bmp, 900), QUARN_VERDICT_ALTERED,
       "mixed votes", 1},
      // Two votes per position: a moved bit is a tie, which the extractor
      // passes.
      {"BMP tie", WithBalancedFlips(BmpStill(module, 32, 23), 200), QUARN_VERDICT_ALTERED,
       "mixed votes", 0},
      {"BMP pixel changed", pixelChanged, QUARN_VERDICT_ALTERED, "checksum mismatch", 1},
      {"BMP padding zeroed", paddingZeroed, QUARN_VERDICT_ALTERED,
       "only the row padding was rewritten", 1},
      {"BMP padding zeroed, a pixel changed", paddingAndPixel, QUARN_VERDICT_ALTERED,
       "checksum mismatch", 1},
      {"BMP header of 60000 x 60000", WithHeaderSize(bmp, 60000, 60000), QUARN_VERDICT_ALTERED,
       "header does not fit the file", 0},
      {"BMP file size field", sizeField, QUARN_VERDICT_ALTERED, "header does not fit the file",
       0},
      {"cut short", truncated, QUARN_VERDICT_ALTERED, "repaired by the codec", 1},
      {"undefined Huffman table", badTable, QUARN_VERDICT_ALTERED, "codec failure", 1},
      {"chain broken", brokenChain, QUARN_VERDICT_NOT_WATERMARKED, "broken trailer", 1},
      {"plain JPEG", stream, QUARN_VERDICT_NOT_WATERMARKED, "broken trailer", 1},
      {"scan before frame", Concat({0xFF, 0xD8, 0xFF, 0xDA, 0, 4, 0, 0}, TrailerOf(jpeg)),
       QUARN_VERDICT_NOT_WATERMARKED, "not a JPEG stream with a frame header", 1},
      {"BMP signature broken", plainBmp, QUARN_VERDICT_NOT_WATERMARKED, "no signature", 0},
      {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, QUARN_VERDICT_NOT_WATERMARKED,
       "not a JPEG or BMP", 1},
      {"empty", {}, QUARN_VERDICT_NOT_WATERMARKED, "not a JPEG or BMP", 1},
  };
}

class Verdict : public ::testing::Test {
 protected:
  StartedModule module_;
  NoticeRecorder notices_;  // the cut-short still's warning
};

TEST_F(Verdict, NamesWhatDiffersInEachEditedStill) {
  for (const Case &c : EditedStills(*module_)) {
    const QuarnVerdict v = Verify(*module_, c.file);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.verdict, v.verdict);
    EXPECT_EQ(0, std::string(v.reasonText).rfind(c.text, 0)) << v.reasonText;
    EXPECT_EQ(c.tamper, v.tamper);
    if (c.verdict == QUARN_VERDICT_INTACT || v.reason == QUARN_REASON_FOREIGN_LOGO) {
      EXPECT_EQ(c.verdict == QUARN_VERDICT_INTACT, v.logoMatches == 1);
    }
  }
}

TEST_F(Verdict, GivesTheEvidenceOfAnIntactStill) {
  for (int quality : {1, 50, 75, 90, 100}) {
    const Bytes jpeg = JpegStill(*module_, 320, 240, quality);
    const QuarnVerdict v = Verify(*module_, jpeg);
    SCOPED_TRACE(quality);
    EXPECT_EQ(QUARN_FORMAT_JPEG, v.format);
    EXPECT_EQ(quality, v.quality);
    EXPECT_EQ(static_cast<int>(GetLe32(jpeg.data() + jpeg.size() - 4)), v.rotation);
    // The plain codec's count of the stream's carriers.
    long long carriers = 0;
    for (const CoefficientPlane &plane : ReadCoefficients(StreamOf(jpeg)).planes) {
      for (JCOEF c : plane.coefficients) carriers += c > 3 || c < -3;
    }
    EXPECT_EQ(carriers, v.carriers);
    EXPECT_EQ(0, v.mismatchedPositions);
  }
  const QuarnVerdict jpeg = Verify(*module_, JpegStill(*module_, 320, 240));
  EXPECT_STREQ("intact", jpeg.reasonName);
  EXPECT_EQ(1024, jpeg.positionsVoted);
  EXPECT_GE(jpeg.minVotes, kLeastVotesPerPosition);
  EXPECT_GE(jpeg.medianVotes, jpeg.minVotes);
  EXPECT_TRUE(std::equal(jpeg.logo, jpeg.logo + 1024, module_->LogoBits));
  // 96 x 64 x 3 bytes, 160 of them not the logo's: 6 cycles and 160 bytes.
  const QuarnVerdict v = Verify(*module_, BmpStill(*module_, 96, 64));
  EXPECT_EQ(QUARN_FORMAT_BMP, v.format);
  EXPECT_EQ(96 * 64 * 3 - 160, v.carriers);
  EXPECT_EQ(17, v.minVotes);
  EXPECT_EQ(18, v.medianVotes);
  EXPECT_EQ(-1, v.rotation);
  EXPECT_EQ(0, v.quality);
}

// A uniform white 16 x 16 picture has four carriers, its luminance DCs.
TEST_F(Verdict, StartsEachFileFromNothing) {
  EXPECT_EQ(QUARN_VERDICT_INTACT, Verify(*module_, JpegStill(*module_, 320, 240)).verdict);
  const Bytes white(16 * 16 * 3, 255);
  Embedding failure;
  const int32_t n = ComposeWatermarkedJpeg(
      *module_, white.data(), Bgr24Frame(16, 16, RowOrder::TopFirst), 50, failure);
  ASSERT_GT(n, 0);
  const Bytes still(module_->StreamBuffer.data, module_->StreamBuffer.data + n);
  const QuarnVerdict v = Verify(*module_, still);
  EXPECT_EQ(QUARN_VERDICT_UNVERIFIABLE, v.verdict);
  EXPECT_STREQ("too-few-carriers", v.reasonName);
  EXPECT_STREQ("too few carriers: 4", v.reasonText);
  EXPECT_EQ(4, v.positionsVoted);
  EXPECT_EQ(0, v.minVotes);
  EXPECT_EQ(0, v.medianVotes);
  for (int i = 0; i < 1024; ++i) {
    const int entry = (i - v.rotation + 1024) % 1024;
    EXPECT_EQ(entry < 4 ? module_->LogoBits[i] : QUARN_LOGO_UNKNOWN, v.logo[i]) << i;
  }
}

// A BMP still on disk is checked a piece at a time: stills of more than a
// piece give the verdict, the seal's finding and the map that the same
// bytes give in memory.
TEST_F(Verdict, ReadsABmpOnDiskAsTheSameBytesInMemory) {
  TempDir dir;
  StartedModule sealing;
  const std::vector<uint8_t> seed(32, 9);
  ASSERT_TRUE(SetSealKey(sealing->Seal, seed.data(), 32));
  const Bytes frame = MakePhotoFrame(1021, 700);
  const std::string sealedPath = dir.File("sealed.bmp");
  ASSERT_EQ(EmbedStatus::Saved,
            EmbedBmp(*sealing, frame.data(), Bgr24Frame(1021, 700, RowOrder::BottomFirst),
                     sealedPath.c_str())
                .status);
  const Bytes sealed = ReadBytes(sealedPath);
  ASSERT_GT(sealed.size(), size_t(2 * kBmpPieceBytes));
  Bytes pixelChanged = sealed, bitFlipped = sealed;
  pixelChanged[sealed.size() - 100] ^= 2;
  bitFlipped[sealed.size() / 2] ^= 1;
  const struct {
    const char *name;
    Bytes still;
  } cases[] = {{"intact", sealed},
               {"pixel changed", pixelChanged},
               {"low bit flipped", bitFlipped},
               {"padding zeroed", WithPaddingZeroed(sealed, 1021, 700)},
               {"header lying", WithHeaderSize(sealed, 60000, 60000)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The seal file beside it belongs to the first still.
    WriteBytes(sealedPath, c.still);
    QuarnVerdict onDisk, inMemory;
    VerifyStill(*sealing, sealedPath.c_str(), onDisk, &sealing->MapGrid);
    const Bytes cells(reinterpret_cast<const uint8_t *>(sealing->MapGrid.map.cells),
                      reinterpret_cast<const uint8_t *>(sealing->MapGrid.map.cells +
                                                        sealing->MapGrid.map.columns *
                                                            sealing->MapGrid.map.rows));
    VerifyStillBytes(*sealing, c.still.data(), static_cast<int64_t>(c.still.size()), inMemory,
                     sealedPath.c_str(), &sealing->MapGrid);
    EXPECT_EQ(0, std::memcmp(&onDisk, &inMemory, sizeof onDisk)) << onDisk.reasonText;
    EXPECT_EQ(cells, Bytes(reinterpret_cast<const uint8_t *>(sealing->MapGrid.map.cells),
                           reinterpret_cast<const uint8_t *>(
                               sealing->MapGrid.map.cells +
                               sealing->MapGrid.map.columns * sealing->MapGrid.map.rows)));
    EXPECT_EQ(c.still == sealed ? QUARN_SEAL_UNTRUSTED : QUARN_SEAL_DIGEST_MISMATCH, onDisk.seal);
  }
}

// A BMP still far larger than its pieces, mostly a hole in the file, is
// checked in memory bounded by a piece: a forked child measures its peak.
TEST_F(Verdict, ChecksALargeBmpInBoundedMemory) {
  TempDir dir;
  const std::string path = dir.File("sparse.bmp");
  constexpr int64_t kLength = int64_t{256} << 20;
  Bytes start = BmpStill(*module_, 96, 64);
  PutLe32(start.data() + 2, static_cast<uint32_t>(kLength));
  WriteBytes(path, start);
  std::filesystem::resize_file(path, kLength);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    QuarnVerdict v;
    VerifyStill(*module_, path.c_str(), v);
    getrusage(RUSAGE_SELF, &after);
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    // Altered: the bytes of the hole broke the checksum.
    _exit(v.verdict == QUARN_VERDICT_ALTERED && grownKiB < 64 * 1024 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class ExportedVerdict : public ::testing::Test {
 protected:
  Bytes logo_ = DefaultLogoFile();
  LoadedLibrary lib_{&logo_};
};

TEST_F(ExportedVerdict, FillsAsMuchOfTheStructureAsTheCallerKnows) {
  ASSERT_NE(nullptr, lib_.verifyStill);
  StartedModule module;
  const std::string path = lib_.File("still.bmp");
  WriteBytes(path, BmpStill(*module, 96, 64));

  EXPECT_EQ(0, lib_.verifyStill(path.c_str(), nullptr));
  QuarnVerdict tooShort;
  std::memset(&tooShort, 0x5A, sizeof tooShort);
  tooShort.size = static_cast<int>(kVerdictFirstVersionBytes) - 1;
  QuarnVerdict untouched = tooShort;
  EXPECT_EQ(0, lib_.verifyStill(path.c_str(), &tooShort));
  EXPECT_EQ(0, std::memcmp(&tooShort, &untouched, sizeof tooShort));

  // A caller of a later version with a longer structure.
  struct {
    QuarnVerdict known;
    unsigned char later[16];
  } longer;
  std::memset(&longer, 0x5A, sizeof longer);
  longer.known.size = static_cast<int>(sizeof longer);
  EXPECT_EQ(1, lib_.verifyStill(path.c_str(), &longer.known));
  EXPECT_EQ(static_cast<int>(sizeof(QuarnVerdict)), longer.known.size);
  EXPECT_EQ(QUARN_VERDICT_INTACT, longer.known.verdict);
  EXPECT_TRUE(std::all_of(longer.later, longer.later + 16, [](unsigned char b) { return b == 0x5A; }));

  QuarnVerdict missing;
  missing.size = sizeof missing;
  EXPECT_EQ(1, lib_.verifyStill(lib_.File("missing.jpg").c_str(), &missing));
  EXPECT_EQ(QUARN_VERDICT_ERROR, missing.verdict);
  EXPECT_STREQ("unreadable", missing.reasonName);
}

// What the extractor of the still's format reports on the same file: the
// tamper flag, and a null result exactly for a file that is not one of the
// library's stills.
TEST_F(ExportedVerdict, CarriesTheTamperFlagOfTheExtractors) {
  StartedModule module;
  NoticeRecorder notices;
  lib_.setNoticeHandler([](const char *, const char *, void *) {}, nullptr);
  for (const Case &c : EditedStills(*module)) {
    SCOPED_TRACE(c.name);
    const std::string path = lib_.File("still");
    WriteBytes(path, c.file);
    QuarnVerdict v;
    v.size = sizeof v;
    ASSERT_EQ(1, lib_.verifyStill(path.c_str(), &v));
    EXPECT_EQ(c.verdict, v.verdict);
    if (v.format == QUARN_FORMAT_UNKNOWN) continue;
    int width = 0, height = 0, tamper = -1;
    const uint8_t *bits = (v.format == QUARN_FORMAT_JPEG ? lib_.extractJpg : lib_.extractBmp)(
        path.c_str(), &width, &height, &tamper);
    EXPECT_EQ(v.tamper, tamper);
    EXPECT_EQ(v.verdict == QUARN_VERDICT_NOT_WATERMARKED, bits == nullptr);
  }
}

}  // namespace
}  // namespace quarn::testing
