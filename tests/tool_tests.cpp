// quarnmark on real files: every input kind saved upright, each verdict with
// its reason and exit status, the JSON output, parallel checking, the logo
// outputs, and the failures that must stop a command with status 2.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bmp/bmp_format.h"
#include "jpeg_file.h"
#include "seal/claim_signer.h"
#include "seal/still_seal_check.h"
#include "logo_file.h"
#include "png_file.h"
#include "still_check.h"
#include "tamper_picture.h"
#include "support/flat_jpeg.h"
#include "support/input_pictures.h"
#include "support/reference_sdk.h"
#include "support/test_support.h"
#include "tool_run.h"

namespace quarn {
namespace {

using testing::DefaultLogoBits;
using testing::MakePhotoFrame;
using testing::MakePhotoYuy2;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using testing::Quarnmark;
using testing::ReadText;
using testing::RunResult;

// The width and height of a PNG file as libpng reads them from its header;
// 0 x 0 for a file it cannot read.
std::pair<png_uint_32, png_uint_32> PngSize(const std::string &path) {
  // Libpng's simplified reader wants the struct zeroed and its version set before the first call;
  // without either the read is refused and a good file would come back as 0 x 0.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // A failed begin releases libpng's own state, so the early return has nothing to free. After a
  // good begin only the header has been read, and since no finish call follows, png_image_free
  // must drop the reader state; width and height stay readable in the struct.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {0, 0};
  png_image_free(&image);
  return {image.width, image.height};
}

// The fingerprint of the key the demo sealed with: the 16-byte BLAKE2b
// digest of the public key in DIR/demo.pub, in hex.
std::string DemoKeyFingerprint(const std::string &demo) {
  // The text is "quarn-seal-pub ", 15 characters, and then 64 hex digits for the 32 key bytes, so
  // a usable file has at least 15 + 64 = 79 characters.
  const std::string text = ReadText(demo + "/demo.pub");
  uint8_t publicKey[32], digest[16];
  char hex[33];
  // The length test comes first so that the 64 characters read from offset 15 lie inside the
  // string. With no end pointer given, sodium_hex2bin fails on a character that is not a hex
  // digit, so a result of 0 means all 32 bytes were filled. Otherwise "no key" goes into the
  // expected verdict, which then fails to match.
  if (text.size() < 79 ||
      sodium_hex2bin(publicKey, 32, text.c_str() + 15, 64, nullptr, nullptr, nullptr) != 0) {
    return "no key";
  }
  crypto_generichash(digest, sizeof digest, publicKey, sizeof publicKey, nullptr, 0);
  // 16 bytes become 32 hex digits and a terminating zero, hence the 33 characters of hex. The
  // returned pointer is to that local array; the conversion to std::string copies it before the
  // function ends.
  return sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
}

// The verdict lines with each seal's ", signed ... UTC" left out.
std::string WithoutSigningTimes(const std::string &lines) {
  // Built once and kept for later calls. The pattern spells out the digits of the date and time,
  // so a time in another shape stays in the line and makes the comparison with the expected text
  // fail.
  static const std::regex kSigned(", signed \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC");
  return std::regex_replace(lines, kSigned, "");
}

// A frame whose top 16 rows are pure red over a photo-like rest, top first.
constexpr int kWidth = 96, kHeight = 64, kRedRows = 16;

// The red band marks which way up a picture is: a still saved upside down would show red at its
// bottom. The rest comes from MakePhotoFrame, so there is texture for the watermark to be judged
// on.
std::vector<uint8_t> RedTopBgr() {
  std::vector<uint8_t> frame = MakePhotoFrame(kWidth, kHeight);
  // Steps over whole pixels of 3 bytes in blue, green, red order: 96 * 16 * 3 = 4608 bytes are
  // overwritten, which is the first 16 rows because the frame is stored top first.
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * kRedRows * 3; i += 3) {
    frame[i] = 0, frame[i + 1] = 0, frame[i + 2] = 255;
  }
  return frame;
}

// The same picture as RedTopBgr in packed YUY2, so that the YUY2 inputs can be held to the same
// red-at-the-top checks.
std::vector<uint8_t> RedTopYuy2() {
  std::vector<uint8_t> frame = MakePhotoYuy2(kWidth, kHeight);
  // Four bytes hold two pixels as Y, U, Y, V, which is 2 bytes a pixel: 96 * 16 * 2 = 3072 bytes
  // make the red rows. Luma 82 with U 90 and V 240 is pure red in video-range BT.601.
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * kRedRows * 2; i += 4) {
    frame[i] = 82, frame[i + 1] = 90, frame[i + 2] = 82, frame[i + 3] = 240;
  }
  return frame;
}

// Copies the rows last to first, leaving the bytes within a row in order, so it turns top-first
// frames into bottom-up ones and back. rowBytes must not be zero, and the frame should be a whole
// number of rows: a part row at the end would be dropped by the division.
std::vector<uint8_t> ReversedRows(const std::vector<uint8_t> &frame, size_t rowBytes) {
  std::vector<uint8_t> reversed;
  // The test reads row before the decrement, so the body sees the last index down to 0 and the
  // unsigned counter ends the loop without running another pass. For 64 rows it goes from 63 to 0.
  for (size_t row = frame.size() / rowBytes; row-- > 0;) {
    reversed.insert(reversed.end(), frame.begin() + row * rowBytes,
                    frame.begin() + (row + 1) * rowBytes);
  }
  return reversed;
}

// ASSERT_TRUE returns from the function it stands in, which is why this one is void. A failed
// write therefore ends only this helper; the calling test is marked failed but runs on. The frame
// must be kWidth x kHeight, as for WritePpm and WriteBmp.
void WritePng(const std::string &path, const std::vector<uint8_t> &bgr) {
  ASSERT_TRUE(testing::WritePngFile(path, kWidth, kHeight, bgr));
}

void WritePpm(const std::string &path, const std::vector<uint8_t> &bgr) {
  WriteBytes(path, testing::PpmBytes(kWidth, kHeight, bgr));
}

// A plain bottom-up 24-bit BMP; rows of 96 pixels need no padding.
void WriteBmp(const std::string &path, const std::vector<uint8_t> &bgr) {
  std::vector<uint8_t> file(kBmpHeaderBytes);
  // The last argument is the size of the pixel data, 96 * 64 * 3 = 18432 bytes. The height is
  // given as a positive number, which in a BMP means bottom-up rows, so the top-first frame has to
  // be reversed before it is appended.
  FillBmpHeader(file.data(), kWidth, kHeight, static_cast<int32_t>(bgr.size()));
  std::vector<uint8_t> rows = ReversedRows(bgr, kWidth * 3);
  file.insert(file.end(), rows.begin(), rows.end());
  WriteBytes(path, file);
}

// The still's top row and bottom row, decoded by the plain codec or read
// from the BMP's bottom-up rows.
struct Edges {
  // Both pointers borrow from the decoded picture or the file's bytes, so those buffers must
  // outlive the struct and must not be resized while it is in use.
  const uint8_t *top;
  const uint8_t *bottom;
};

// Takes one pixel in blue, green, red order. The limits are loose on purpose of the check: lossy
// JPEG coding, the colour conversion from YUY2 and the watermark all shift pure 0, 0, 255 a
// little.
bool Red(const uint8_t *bgr) { return bgr[2] > 200 && bgr[1] < 70 && bgr[0] < 70; }

TEST_F(Quarnmark, EmbedsEveryInputKindUprightAndTheStillVerifies) {
  // One picture is written in eight forms, so a single set of checks covers them all: the four
  // file formats, then raw BGR and raw YUY2, each both top first and bottom-up.
  const std::vector<uint8_t> bgr = RedTopBgr();
  WritePng(File("in.png"), bgr);
  WriteBytes(File("in.jpg"), quarnmark::EncodeJpeg({kWidth, kHeight, bgr}, 95));
  WritePpm(File("in.ppm"), bgr);
  WriteBmp(File("in.bmp"), bgr);
  WriteBytes(File("in.bgr"), bgr);
  WriteBytes(File("in-bottom-up.bgr"), ReversedRows(bgr, kWidth * 3));
  WriteBytes(File("in.yuy2"), RedTopYuy2());
  WriteBytes(File("in-bottom-up.yuy2"), ReversedRows(RedTopYuy2(), kWidth * 2));
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);

  const struct {
    const char *input;
    std::vector<std::string> options;
  } cases[] = {
      {"in.png", {}},
      {"in.jpg", {}},
      {"in.ppm", {}},
      {"in.bmp", {}},
      {"in.bgr", {"--raw", "bgr24", "--size", size}},
      {"in-bottom-up.bgr", {"--raw", "bgr24", "--size", size, "--bottom-up"}},
      {"in.yuy2", {"--raw", "yuy2", "--size", size}},
      {"in-bottom-up.yuy2", {"--raw", "yuy2", "--size", size, "--bottom-up"}},
  };
  // Eight inputs times two output formats give 16 embeds. The output name depends only on the
  // extension, so each input overwrites the stills of the one before; they are read and verified
  // within the same pass.
  for (const auto &c : cases) {
    for (const char *extension : {".jpg", ".bmp"}) {
      SCOPED_TRACE(std::string(c.input) + " to " + extension);
      const std::string still = File(std::string("still") + extension);
      // The command line is built as the command, the input's own options, then INPUT and OUTPUT.
      // The raw inputs need those options because their files have no header to tell size or pixel
      // format.
      std::vector<std::string> arguments = {"embed"};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      arguments.insert(arguments.end(), {File(c.input), still});
      RunResult embed = Run(arguments);
      ASSERT_EQ(0, embed.status) << embed.err;

      std::vector<uint8_t> file = ReadBytes(still);
      quarnmark::Picture decoded;
      Edges edges{};
      if (std::string(extension) == ".jpg") {
        // Samples the middle column, clear of the side edges: the top pixel is at byte 48 * 3 =
        // 144, the bottom one at (63 * 96 + 48) * 3 = 18288. The width is asserted first, since
        // these offsets are right only for rows of 96 pixels.
        decoded = quarnmark::DecodeJpeg(still, file);
        ASSERT_EQ(kWidth, decoded.width);
        edges = {&decoded.bgr[kWidth / 2 * 3],
                 &decoded.bgr[((kHeight - 1) * kWidth + kWidth / 2) * 3]};
      } else {
        // The exact size is checked before pointers are taken into the file, so a short still
        // stops the test here instead of being read past its end.
        ASSERT_EQ(static_cast<size_t>(kBmpHeaderBytes + kWidth * kHeight * 3), file.size());
        const uint8_t *pixels = file.data() + kBmpHeaderBytes;
        // The BMP stores its bottom row first, so the picture's top row is the last one in the
        // file and the two offsets change places compared with the JPEG case.
        edges = {pixels + ((kHeight - 1) * kWidth + kWidth / 2) * 3, pixels + kWidth / 2 * 3};
      }
      // Both checks are needed. Red at the top shows that the picture is not flipped; no red at
      // the bottom shows that the colour is not simply everywhere.
      EXPECT_TRUE(Red(edges.top));
      EXPECT_FALSE(Red(edges.bottom));

      // A JPEG of this size holds too few carriers to be judged intact; its
      // votes still agree.
      RunResult verify = Run({"verify", "--json", still});
      const nlohmann::json verdict = nlohmann::json::parse(verify.out);
      EXPECT_EQ(std::string(extension) == ".jpg" ? "unverifiable" : "intact",
                verdict["verdict"]);
      // This holds for the JPEG as well as the BMP: "unverifiable" there comes from having too
      // little evidence, not from votes that contradict the logo.
      EXPECT_EQ(0, verdict["mismatchedPositions"]);
    }
  }
}

TEST_F(Quarnmark, VerifiesTheDemoStillsWithVerdictReasonAndStatus) {
  // The demo run supplies the watermarked stills and their damaged variants; the three pictures
  // written next carry no watermark, each giving a different reason for the verdict "not
  // watermarked".
  const std::string demo = MakeDemoStills();
  WriteBmp(File("plain.bmp"), MakePhotoFrame(kWidth, kHeight));
  WriteBytes(File("plain.jpg"), quarnmark::EncodeJpeg({kWidth, kHeight, MakePhotoFrame(kWidth, kHeight)}, 75));
  WritePng(File("picture.png"), MakePhotoFrame(kWidth, kHeight));
  // The format is told by the content: a BMP still under a .jpg name.
  WriteBytes(File("bmp-named.jpg"), ReadBytes(demo + "/still.bmp"));
  // Puts pipe.jpg and socket.jpg in the test folder for the cases below. Their names end like a
  // JPEG's, so only the kind of file can be what has them refused.
  MakeFifoAndSocket();

  // The demo seals its stills with a key of its own, which verify does not
  // trust unless told; a BMP still copied without its seal file has none.
  const std::string key = ", key " + DemoKeyFingerprint(demo);
  const struct {
    std::string file;
    int status;
    std::string verdict;
  } cases[] = {
      {demo + "/still.jpg", 0, "intact; seal untrusted" + key},
      {demo + "/still.bmp", 0, "intact; seal untrusted" + key},
      {File("bmp-named.jpg"), 0, "intact"},
      {demo + "/pixel-changed.bmp", 1, "altered (seal does not match); seal digest mismatch" + key},
      {demo + "/re-encoded.jpg", 1, "altered (mixed votes)"},
      {demo + "/trailer-changed.jpg", 1,
       "altered (seal does not match); seal digest mismatch" + key},
      {File("plain.bmp"), 1, "not watermarked (no signature)"},
      {File("plain.jpg"), 1, "not watermarked (broken trailer)"},
      {File("picture.png"), 1, "not watermarked (not a JPEG or BMP)"},
      {File("missing.jpg"), 2, "error: No such file or directory"},
      {dir_.path().string(), 2, "error: a folder, not a file"},
      // Refused at once: opening a pipe for reading would wait for a writer.
      {File("pipe.jpg"), 2, "error: a pipe, not a file"},
      {File("socket.jpg"), 2, "error: a socket, not a file"},
      {"/dev/zero", 2, "error: a device, not a file"},
  };
  // Each file is first checked alone, while its argument and expected line are collected. The
  // batch run can then be compared with the same lines joined, which shows that checking files
  // together changes neither their verdicts nor their order.
  std::vector<std::string> all = {"verify"};
  std::string expectedAll;
  for (const auto &c : cases) {
    RunResult verify = Run({"verify", c.file});
    EXPECT_EQ(c.status, verify.status) << c.file;
    EXPECT_EQ(c.file + ": " + c.verdict + "\n", WithoutSigningTimes(verify.out));
    all.push_back(c.file);
    expectedAll += c.file + ": " + c.verdict + "\n";
  }
  // Many files: lines in the order given, the worst status wins, and a
  // summary ends the batch.
  RunResult together = Run(all);
  // The batch holds files of status 0, 1 and 2, so 2 must win.
  EXPECT_EQ(2, together.status);
  EXPECT_EQ(expectedAll, WithoutSigningTimes(together.out));
  // The counts follow the table: 3 intact + 3 altered + 3 not watermarked + 5 errors = 14. The
  // summary goes to the error stream, which leaves the output with exactly one line per file for
  // scripts to read.
  EXPECT_EQ("14 checked: 3 intact, 3 altered, 3 not watermarked, 5 errors\n", together.err);
  // The same rule without errors: one still of status 0 and one of status 1 give 1.
  RunResult stillsOnly = Run({"verify", demo + "/still.jpg", demo + "/pixel-changed.bmp"});
  EXPECT_EQ(1, stillsOnly.status);
}

// With --trust, a still passes only when a trusted key sealed it as it is,
// and its verdict says why not: the lossless crop that the watermark alone
// reads as intact is caught by its seal, or reads unverifiable for want of
// one, as does a still another key sealed.
TEST_F(Quarnmark, TrustedKeysDecideWhichStillsPass) {
  const std::string demo = MakeDemoStills();
  // This pair has nothing to do with the demo's key. Trusting other.pub alone must not let the
  // demo's still pass, however intact its watermark and seal are.
  ASSERT_EQ(0, Run({"keygen", File("other")}).status);
  const std::string key = ", key " + DemoKeyFingerprint(demo);
  const struct {
    std::string file;
    std::string trust;
    int status;
    std::string line;
  } cases[] = {
      {"still.jpg", demo + "/demo.pub", 0, "intact; seal valid" + key},
      {"still.bmp", demo, 0, "intact; seal valid" + key},
      {"still.jpg", File("other.pub"), 1,
       "unverifiable (sealed by a key or signer not trusted); seal untrusted" + key},
      {"rows-cropped.jpg", demo, 1, "altered (seal does not match); seal digest mismatch" + key},
      {"rows-cropped-bare.jpg", demo, 1, "unverifiable (not sealed); seal absent"},
      {"header-changed.bmp", demo, 1, "altered (seal does not match); seal digest mismatch" + key},
  };
  for (const auto &c : cases) {
    // The cases give --trust both a single .pub file and the demo folder, so the two ways of
    // naming keys are held to the same verdicts.
    RunResult verify = Run({"verify", "--trust", c.trust, demo + "/" + c.file});
    EXPECT_EQ(c.status, verify.status) << c.file;
    EXPECT_EQ(demo + "/" + c.file + ": " + c.line + "\n", WithoutSigningTimes(verify.out));
  }
  // A trusted seal is reported in JSON as separate fields: its state, the bare fingerprint without
  // the "key " of the text line, and the signing time in seconds since 1970.
  RunResult json = Run({"verify", "--json", "--trust", demo, demo + "/still.jpg"});
  const nlohmann::json line = nlohmann::json::parse(json.out);
  EXPECT_EQ("valid", line["seal"]);
  EXPECT_EQ(DemoKeyFingerprint(demo), line["sealFingerprint"]);
  // The demo was sealed moments ago in this test, so the time must lie within 60 seconds of now on
  // either side. A time in another unit or zone would be far outside that.
  EXPECT_LE(std::abs(line["sealSignedAt"].get<long long>() - std::time(nullptr)), 60);

  // An empty trust folder must be an error. Running on with no keys would turn a mistyped or
  // unfilled folder into verdicts about the stills themselves.
  std::filesystem::create_directory(File("no-keys"));
  RunResult empty = Run({"verify", "--trust", File("no-keys"), demo + "/still.jpg"});
  EXPECT_EQ(2, empty.status);
  EXPECT_NE(std::string::npos, empty.err.find("a folder without .pub files")) << empty.err;
}

TEST_F(Quarnmark, JsonLinesParseAndCarryTheLogoTopRowFirst) {
  const std::string demo = MakeDemoStills();
  RunResult verify = Run({"verify", "--json", demo + "/still.jpg", demo + "/still.bmp",
                          demo + "/re-encoded.jpg", File("missing.bmp")});
  // The missing file sets the exit status to 2, yet the three stills before it must still get
  // their lines, and the missing file gets one too: four files, four JSON objects, one per line.
  EXPECT_EQ(2, verify.status);
  std::vector<nlohmann::json> lines;
  std::istringstream out(verify.out);
  for (std::string line; std::getline(out, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(4u, lines.size());

  const std::vector<uint8_t> logo = DefaultLogoBits();
  std::vector<std::string> rows;
  // DefaultLogoBits keeps the logo's bottom row first, while the JSON lists the top row first.
  // Output row 0 is therefore built from stored row 31, whose bits begin at index 31 * 32 = 992,
  // and output row 31 from index 0.
  for (int r = 0; r < 32; ++r) {
    std::string row;
    for (int c = 0; c < 32; ++c) row += logo[(31 - r) * 32 + c] ? '1' : '0';
    rows.push_back(row);
  }
  // The JPEG and the BMP still must give the very same 32 strings, since both carry the default
  // logo; only the format name differs.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(i == 0 ? "jpeg" : "bmp", lines[i]["format"]);
    EXPECT_EQ("intact", lines[i]["verdict"]);
    EXPECT_TRUE(lines[i]["reason"].is_null());
    EXPECT_EQ(rows, lines[i]["logo"].get<std::vector<std::string>>());
  }
  // The reason appears twice, as a phrase for people in "reason" and as a hyphenated name for
  // programs in "reasonName". The intact stills above have null for a reason.
  EXPECT_EQ(demo + "/re-encoded.jpg", lines[2]["file"]);
  EXPECT_EQ("altered", lines[2]["verdict"]);
  EXPECT_EQ("mixed votes", lines[2]["reason"]);
  EXPECT_EQ("mixed-votes", lines[2]["reasonName"]);
  EXPECT_EQ(1, lines[2]["tamper"]);
  EXPECT_GT(lines[2]["mismatchedPositions"], 0);
  EXPECT_EQ(75, lines[2]["quality"]);
  // Nothing could be read from the missing file, so its format is null and the logo key is left
  // out altogether, not given as an empty list.
  EXPECT_TRUE(lines[3]["format"].is_null());
  EXPECT_EQ("error", lines[3]["verdict"]);
  EXPECT_FALSE(lines[3].contains("logo"));
}

TEST_F(Quarnmark, ParallelWorkersGiveTheOutputOfOne) {
  const std::string demo = MakeDemoStills();
  std::vector<std::string> files;
  // Four copies of five stills and one missing file make 21 entries, more than the six workers, so
  // workers have to take several files each and are likely to finish out of order.
  for (int copy = 0; copy < 4; ++copy) {
    for (const char *name : {"still.jpg", "re-encoded.jpg", "still.bmp",
                             "pixel-changed.bmp", "trailer-changed.jpg"}) {
      files.push_back(demo + "/" + name);
    }
  }
  files.push_back(File("missing.jpg"));
  for (bool json : {false, true}) {
    std::vector<std::string> one = {"verify", "-j", "1"}, many = {"verify", "-j", "6"};
    // The comma joins both calls under the one if, so the serial and the parallel run get the same
    // options and differ only in the number after -j.
    if (json) one.push_back("--json"), many.push_back("--json");
    one.insert(one.end(), files.begin(), files.end());
    many.insert(many.end(), files.begin(), files.end());
    RunResult serial = Run(one), parallel = Run(many);
    EXPECT_EQ(2, serial.status);
    EXPECT_EQ(serial.status, parallel.status);
    // Compared byte for byte, signing times included: both runs read the same files, so those
    // times are equal too. Any line out of order or mixed with another would show here. The
    // missing file makes 2 the status of both runs.
    EXPECT_EQ(serial.out, parallel.out);
  }
}

TEST_F(Quarnmark, ShowsAndWritesTheLogoTheVotesGive) {
  const std::string demo = MakeDemoStills();
  RunResult shown = Run({"verify", "--show", "--logo-out", File("logo.png"), demo + "/still.jpg"});
  ASSERT_EQ(0, shown.status) << shown.err;
  // One line for the verdict and 16 for the logo: its 32 rows are shown two to a line of text.
  EXPECT_EQ(1 + 16, std::count(shown.out.begin(), shown.out.end(), '\n'));

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, File("logo.png").c_str()));
  // The output format has to be chosen before PNG_IMAGE_SIZE is used, because the size depends on
  // it. With one gray byte a pixel, the 32 x 32 logo takes exactly 1024 bytes.
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> gray(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks libpng for tightly packed rows, top first, which is what the index r *
  // 32 + c below relies on. This call also releases the reader, so no png_image_free is needed.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr));
  ASSERT_EQ(1024u, gray.size());
  const std::vector<uint8_t> logo = DefaultLogoBits();
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      // A set bit is drawn black, 0, and a clear one white, 255. The row is turned over as in the
      // JSON: the PNG starts at the top, the stored bits at the bottom.
      EXPECT_EQ(logo[(31 - r) * 32 + c] ? 0 : 255, gray[r * 32 + c]) << r << "," << c;
    }
  }

  // A still without carriers gives no logo to write.
  WriteBytes(File("gray.bgr"), std::vector<uint8_t>(64 * 64 * 3, 128));
  // Saving a flat gray frame succeeds with status 0 although it leaves nothing to vote with; that
  // shows only when the still is verified.
  ASSERT_EQ(0, Run({"embed", "--raw", "bgr24", "--size", "64x64", File("gray.bgr"),
                    File("gray.jpg")}).status);
  // Asking for the logo must not hide the verdict: the output is the one verdict line with no logo
  // drawn under it, and no PNG is made.
  RunResult none = Run({"verify", "--show", "--logo-out", File("none.png"), File("gray.jpg")});
  EXPECT_EQ(1, none.status);
  EXPECT_EQ(File("gray.jpg") + ": unverifiable (too few carriers: 0)\n", none.out);
  EXPECT_FALSE(std::filesystem::exists(File("none.png")));
}

// A uniform white 16 x 16 still has four carriers: four positions are
// known, and nothing of the still checked before it shows through.
TEST_F(Quarnmark, ShowsWhichPositionsNoVoteDecided) {
  const std::string demo = MakeDemoStills();
  WriteBytes(File("white.bgr"), std::vector<uint8_t>(16 * 16 * 3, 255));
  ASSERT_EQ(0, Run({"embed", "--quality", "50", "--raw", "bgr24", "--size", "16x16",
                    File("white.bgr"), File("white.jpg")}).status);
  // One worker checks the demo's still first and the white one second. The first fills every logo
  // position, so anything left over from it would show up as known positions in the second result.
  RunResult verify = Run({"verify", "--json", "-j", "1", demo + "/still.jpg", File("white.jpg")});
  std::istringstream out(verify.out);
  std::string first, second;
  std::getline(out, first);
  std::getline(out, second);
  const nlohmann::json white = nlohmann::json::parse(second);
  EXPECT_EQ("unverifiable", white["verdict"]);
  EXPECT_EQ("too few carriers: 4", white["reason"]);
  EXPECT_EQ(4, white["positionsVoted"]);
  // The logo has 32 * 32 = 1024 positions; with four voted on, 1024 - 4 = 1020 are unknown.
  EXPECT_EQ(1020u, white["unknown"].size());
  int unknown = 0;
  // The unknown positions are reported in two ways, as "?" in the logo's rows and as a list. The
  // totals are compared here, and the next loop checks that each listed position points at a "?".
  for (const std::string &row : white["logo"].get<std::vector<std::string>>()) {
    unknown += static_cast<int>(std::count(row.begin(), row.end(), '?'));
  }
  EXPECT_EQ(1020, unknown);
  for (const auto &position : white["unknown"]) {
    // A listed position is a pair of row and column, and the row counts in the same order as the
    // logo strings, so it can index them directly.
    const std::string row = white["logo"][position[0].get<int>()];
    EXPECT_EQ('?', row[position[1].get<size_t>()]);
  }

  RunResult shown = Run({"verify", "--show", File("white.jpg")});
  size_t shaded = 0;
  for (const char *shade : {"\u2591", "\u2592"}) {
    // Searching on from the next byte cannot find the same character again, because the bytes
    // after the first in a UTF-8 character do not start one. The two shades are different
    // characters, so no cell is counted twice.
    for (size_t at = shown.out.find(shade); at != std::string::npos;
         at = shown.out.find(shade, at + 1)) {
      ++shaded;
    }
  }
  // At most four of the 512 cells hold a known position.
  EXPECT_GE(shaded, 508u);
}

TEST_F(Quarnmark, TellsAnotherLogoFromTheLibrarys) {
  const std::string demo = MakeDemoStills();
  std::vector<uint8_t> indices = quarn::tools::DefaultLogoIndices();
  // Turns each pixel's palette index round, 0 to 255 and 255 to 0, so the new logo differs from
  // the default at every position and cannot pass as a damaged copy of it.
  for (uint8_t &index : indices) index = static_cast<uint8_t>(255 - index);
  WriteBytes(File("other-logo.bmp"), quarn::tools::MakeLogoFile(indices.data()));
  for (const char *name : {"other.jpg", "other.bmp"}) {
    // The input already carries the library's logo, so the second embed has to replace that mark.
    // No seal key is given, which is why the expected lines name no seal.
    ASSERT_EQ(0, Run({"embed", "--logo", File("other-logo.bmp"), demo + "/still.bmp", File(name)})
                     .status);
    // The same file is judged twice. Against the default logo its votes are clear but wrong, which
    // is "foreign logo" and not "mixed votes"; told which logo to expect, verify finds it intact.
    EXPECT_EQ(File(name) + ": altered (foreign logo)\n", Run({"verify", File(name)}).out);
    EXPECT_EQ(File(name) + ": intact\n",
              Run({"verify", "--logo", File("other-logo.bmp"), File(name)}).out);
  }
}

// The key pair is an Ed25519 pair by libsodium's own derivation, the key
// file is private, and stills saved with it carry seals that hold.
TEST_F(Quarnmark, KeygenMakesAKeyPairThatSealsStills) {
  RunResult made = Run({"keygen", File("me")});
  ASSERT_EQ(0, made.status);
  struct stat st {};
  ASSERT_EQ(0, stat(File("me.key").c_str(), &st));
  // Masking with 0777 leaves only the permission bits, without the file type. 0600 lets the owner
  // alone read and write the secret key.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string keyText = ReadText(File("me.key")), pubText = ReadText(File("me.pub"));
  // The key file is a 15-character label, 64 hex digits and one more character: 15 + 64 + 1 = 80.
  // The prefix tests matter for the parsing below, which starts at offset 15.
  ASSERT_EQ(80u, keyText.size());
  ASSERT_EQ(0u, keyText.rfind("quarn-seal-key ", 0));
  ASSERT_EQ(0u, pubText.rfind("quarn-seal-pub ", 0));
  uint8_t seed[32], publicKey[32], secretKey[64];
  ASSERT_EQ(0, sodium_hex2bin(seed, 32, keyText.c_str() + 15, 64, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, sodium_hex2bin(publicKey, 32, pubText.c_str() + 15, 64, nullptr, nullptr, nullptr));
  uint8_t derived[32];
  // An Ed25519 pair follows entirely from its 32-byte seed. Deriving the public key again with
  // libsodium and comparing it with the .pub file shows that the two files belong together and
  // that the key file holds the seed.
  crypto_sign_seed_keypair(derived, secretKey, seed);
  EXPECT_EQ(0, std::memcmp(derived, publicKey, 32));

  // The fingerprint keygen prints is the one key-id gives for either file.
  char fingerprint[33];
  uint8_t digest[16];
  crypto_generichash(digest, sizeof digest, publicKey, sizeof publicKey, nullptr, 0);
  sodium_bin2hex(fingerprint, sizeof fingerprint, digest, sizeof digest);
  EXPECT_NE(std::string::npos, made.out.find(std::string("key ") + fingerprint + "\n")) << made.out;
  // The public file and the secret file are both given, in that order; key-id must work out the
  // public key from the secret one to print the same fingerprint twice.
  RunResult id = Run({"key-id", File("me.pub"), File("me.key")});
  EXPECT_EQ(0, id.status) << id.err;
  EXPECT_EQ(File("me.pub") + ": " + fingerprint + "\n" + File("me.key") + ": " + fingerprint +
                "\n",
            id.out);

  // A second keygen under the same name must fail and leave the file as it was, since overwriting
  // the seed would lose the key for good.
  RunResult again = Run({"keygen", File("me")});
  EXPECT_EQ(1, again.status);
  EXPECT_EQ(keyText, ReadText(File("me.key"))) << "an existing key is never replaced";

  WritePng(File("photo.png"), MakePhotoFrame(kWidth, kHeight));
  testing::StartedModule module;
  // The library is told to trust this one key, so CheckStillSeal can answer Valid only for seals
  // made with it. This checks the tool's stills through the library and not through the tool's own
  // verify.
  ASSERT_TRUE(SetTrustedKeys(module->Seal, publicKey, 1));
  for (const char *name : {"sealed.jpg", "sealed.bmp"}) {
    RunResult embed = Run({"embed", "--seal-key", File("me.key"), File("photo.png"), File(name)});
    ASSERT_EQ(0, embed.status) << embed.err;
    SealCheck check;
    ASSERT_TRUE(CheckStillSeal(*module, File(name).c_str(), check));
    EXPECT_EQ(SealState::Valid, check.state) << name;
  }
  // A BMP still has its seal in a file beside it, named by adding .seal to the whole name. Copying
  // or moving such a still without that file loses the seal.
  EXPECT_TRUE(std::filesystem::exists(File("sealed.bmp.seal")));
  EXPECT_NE(std::string::npos,
            Run({"verify", File("sealed.jpg")}).out.find(std::string("key ") + fingerprint));
}

// The signer keygen makes is in the profile: the library signs with it, and
// the reference SDK trusts the stills with the root as its anchor.
TEST_F(Quarnmark, KeygenMakesASignerThatVerifiersTrust) {
  ASSERT_EQ(0, Run({"keygen", File("me")}).status);
  struct stat st {};
  ASSERT_EQ(0, stat(File("me.signer.key").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string key = ReadText(File("me.signer.key"));
  // An independent check by the openssl command, which must be on the PATH: the chain has to lead
  // to the root and be fit for the smimesign purpose. The quotes keep the path one word for the
  // shell, and the exit status is 0 only if the chain holds.
  EXPECT_EQ(0, std::system(("openssl verify -CAfile '" + File("me.root.pem") +
                            "' -purpose smimesign '" + File("me.chain.pem") + "' >/dev/null")
                               .c_str()));

  testing::StartedModule module;
  // The signer has to be accepted before the JPEG is composed below, because the still is signed
  // as it is made.
  ASSERT_EQ(SignerRefusal::None,
            SetClaimSigner(module->Seal.signer, ReadText(File("me.chain.pem")).c_str(), key.c_str())
                .refusal);
  WriteBytes(File("signed.jpg"), testing::ComposePhotoJpeg(*module, kWidth, kHeight, 90, 1));
  const nlohmann::json read = testing::SdkReads(File("signed.jpg"), File("me.root.pem"));
  EXPECT_EQ("Trusted", read.value("state", "")) << read.dump();

  // embed --signer signs with the same files: a JPEG still in itself, a
  // BMP still in its sidecar.
  const std::string frame = MakeDemoStills() + "/still.bmp";
  for (const char *name : {"embedded.jpg", "embedded.bmp"}) {
    RunResult embed = Run({"embed", "--signer", File("me"), frame, File(name)});
    ASSERT_EQ(0, embed.status) << embed.err;
    RunResult verify = Run({"verify", "--trust", File("me.root.pem"), File(name)});
    EXPECT_EQ(0, verify.status) << verify.out;
    EXPECT_NE(std::string::npos, verify.out.find(": intact; manifest trusted")) << verify.out;
  }
  // The manifest's sidecar takes the place of the extension, embedded.bmp to embedded.c2pa, unlike
  // the .seal file, whose ending is added to the full name.
  EXPECT_TRUE(std::filesystem::exists(File("embedded.c2pa")));

  // An existing signer key is never replaced, and a refused keygen leaves
  // no seal key behind either.
  std::filesystem::remove(File("me.key"));
  std::filesystem::remove(File("me.pub"));
  EXPECT_EQ(1, Run({"keygen", File("me")}).status);
  EXPECT_EQ(key, ReadText(File("me.signer.key")));
  EXPECT_FALSE(std::filesystem::exists(File("me.key")));
}

// verify --trust takes a keygen root (told from a key file by its content)
// and its line and JSON show the manifest beside the verdict; a still
// whose manifest a lossless rewrite dropped reads not sealed under it.
TEST_F(Quarnmark, TrustedRootsDecideWhichSignedStillsPass) {
  const std::string demo = MakeDemoStills();
  // The baseline: a still from the demo has a seal but no manifest, and JSON says so with
  // "absent", an empty list of codes and a null signer instead of leaving the keys out.
  const nlohmann::json unsigned_ =
      nlohmann::json::parse(Run({"verify", "--json", demo + "/still.jpg"}).out);
  EXPECT_EQ("absent", unsigned_["manifest"]);
  EXPECT_EQ(nlohmann::json::array(), unsigned_["manifestCodes"]);
  EXPECT_TRUE(unsigned_["manifestSigner"].is_null());

  ASSERT_EQ(0, Run({"keygen", File("me")}).status);
  // A second root with no part in signing, used below to show that a sound manifest under the
  // wrong anchor does not pass.
  ASSERT_EQ(0, Run({"keygen", File("other")}).status);
  testing::StartedModule module;
  ASSERT_EQ(SignerRefusal::None,
            SetClaimSigner(module->Seal.signer, ReadText(File("me.chain.pem")).c_str(),
                           ReadText(File("me.signer.key")).c_str())
                .refusal);
  const std::vector<uint8_t> still = testing::ComposePhotoJpeg(*module, 320, 240, 90, 1);
  WriteBytes(File("signed.jpg"), still);
  // As jpegtran without -copy all rewrites it: the same coefficients, no
  // application segments, the trailer kept.
  const std::vector<uint8_t> trailer(still.end() - 24, still.end());
  // The last 24 bytes, the trailer, are taken off before the rewrite and put back after it.
  // Without them the still would count as not watermarked and the case would not reach the
  // question of the missing seal.
  std::vector<uint8_t> stripped =
      quarnmark::CropJpegBottomRows(std::vector<uint8_t>(still.begin(), still.end() - 24), 0, false);
  stripped.insert(stripped.end(), trailer.begin(), trailer.end());
  WriteBytes(File("stripped.jpg"), stripped);

  // Without --trust a manifest from an unknown signer does not fail the still: it passes on its
  // watermark, and the manifest is merely reported as untrusted.
  const nlohmann::json untrusted =
      nlohmann::json::parse(Run({"verify", "--json", File("signed.jpg")}).out);
  EXPECT_EQ("untrusted", untrusted["manifest"]);
  EXPECT_EQ(true, untrusted["passed"]);
  // The name is taken from the output and reused in the expected lines below, so it must not be
  // empty; an empty name would let those lines match without naming anyone.
  const std::string signer = untrusted["manifestSigner"].get<std::string>();
  EXPECT_FALSE(signer.empty());

  const struct {
    std::string file;
    std::string trust;
    int status;
    std::string start;  // of the line after "FILE: "
  } cases[] = {
      {"signed.jpg", File("me.root.pem"), 0, "intact; manifest trusted, signer " + signer + " ["},
      {"signed.jpg", File("other.root.pem"), 1,
       "unverifiable (sealed by a key or signer not trusted: " + signer + "); manifest untrusted"},
      {"stripped.jpg", File("me.root.pem"), 1, "unverifiable (not sealed); seal absent"},
      {"stripped.jpg", demo + "/demo.pub", 1, "unverifiable (not sealed); seal absent"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file + " trusting " + c.trust);
    RunResult verify = Run({"verify", "--trust", c.trust, File(c.file)});
    EXPECT_EQ(c.status, verify.status) << verify.err;
    // A find result of 0 means that the output begins with the expected text. What follows, such
    // as the bracketed part after the signer, is left open.
    EXPECT_EQ(0u, verify.out.find(File(c.file) + ": " + c.start)) << verify.out;
  }
  // Roots and key files together: either kind of seal passes.
  RunResult both = Run({"verify", "--json", "--trust", File("me.root.pem"), "--trust",
                        demo + "/demo.pub", File("signed.jpg"), demo + "/still.jpg"});
  EXPECT_EQ(0, both.status) << both.err;
  std::istringstream out(both.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(2u, lines.size());
  const nlohmann::json trusted = nlohmann::json::parse(lines[0]);
  EXPECT_EQ("trusted", trusted["manifest"]);
  EXPECT_EQ(true, trusted["passed"]);
  const auto codes = trusted["manifestCodes"].get<std::vector<std::string>>();
  // The code is looked up anywhere in the list, since a manifest check reports other results
  // beside it and their order is not what is tested.
  EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), "signingCredential.trusted"));
  EXPECT_EQ(true, nlohmann::json::parse(lines[1])["passed"]);
}

TEST_F(Quarnmark, AnUnusableLogoStopsEveryCommand) {
  const std::string demo = MakeDemoStills();
  // One byte short of the 2102 that a logo file needs, to test the limit itself. The demo's 24-bit
  // still is long enough to get past that test and is refused for its pixel format.
  WriteBytes(File("short.bmp"), std::vector<uint8_t>(2101, 0));
  WriteBytes(File("24bit.bmp"), ReadBytes(demo + "/still.bmp"));
  const struct {
    std::string logo;
    std::string reason;
  } logos[] = {{File("none.bmp"), "missing or unreadable"},
               {File("short.bmp"), "shorter than 2102 bytes"},
               {File("24bit.bmp"), "not an 8-bit BMP"}};
  // Three unusable logos with three commands make nine runs, which must all end in the same
  // message: the fault is the logo's, whichever command met it.
  for (const auto &l : logos) {
    const std::vector<std::vector<std::string>> commands = {
        {"verify", "--logo", l.logo, demo + "/still.jpg"},
        {"embed", "--logo", l.logo, demo + "/still.bmp", File("out.jpg")},
        {"demo", "--logo", l.logo, File("demo2")}};
    for (const auto &command : commands) {
      RunResult run = Run(command);
      EXPECT_EQ(2, run.status) << command[0];
      // Nothing may be printed before the logo is refused, and the two checks after the loop make
      // sure that no still and no demo folder was started either.
      EXPECT_EQ("", run.out) << command[0];
      EXPECT_EQ("quarnmark: logo " + l.logo + ": " + l.reason + "\n", run.err);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(File("out.jpg")));
  EXPECT_FALSE(std::filesystem::exists(File("demo2")));
}

// The demo's painted still: its map in JSON and on its picture; an intact
// still's map marks nothing; a file that is no still has no map.
TEST_F(Quarnmark, MapsWhereAStillWasAlteredOnItsPictureAndInJson) {
  const std::string demo = MakeDemoStills();
  EXPECT_TRUE(std::filesystem::exists(demo + "/painted-map.png"));
  RunResult text = Run({"verify", "--map", File("painted.png"), demo + "/painted.jpg"});
  // Status 1 comes from the verdict on the painted still. Drawing the map succeeds and does not
  // change the status.
  EXPECT_EQ(1, text.status);
  EXPECT_NE(std::string::npos, text.out.find("altered cells: ")) << text.out;
  EXPECT_NE(std::string::npos, text.out.find("  region ")) << text.out;
  // The map's picture has the still's full size, not one pixel for each cell.
  EXPECT_EQ(std::make_pair(640u, 480u), PngSize(File("painted.png")));

  RunResult json = Run({"verify", "--json", "--map", File("painted.png"), demo + "/painted.jpg"});
  const nlohmann::json map = nlohmann::json::parse(json.out)["map"];
  // 80 columns and 60 rows over 640 x 480 pixels make cells of 8 x 8 pixels.
  EXPECT_EQ(80, map["columns"]);
  EXPECT_EQ(60, map["rows"]);
  ASSERT_EQ(60u, map["cells"].size());
  // The painted box, 372,164 150x110, lies in one of the rectangles.
  bool boxFound = false;
  for (const auto &rect : map["rectangles"]) {
    const int x = rect["x"], y = rect["y"], w = rect["width"], h = rect["height"];
    // The box spans x 372 to 522 and y 164 to 274. The test asks only for 380 to 514 and 172 to
    // 266, 8 pixels less on each side, so a rectangle may miss up to one cell at an edge. One
    // rectangle that covers this is enough.
    boxFound = boxFound || (x <= 380 && y <= 172 && x + w >= 514 && y + h >= 266);
    EXPECT_GT(rect["score"].get<double>(), 0.0);
  }
  EXPECT_TRUE(boxFound) << json.out;

  RunResult intact = Run({"verify", "--json", "--map", File("intact.png"), demo + "/still.bmp"});
  EXPECT_EQ(0, intact.status);
  const nlohmann::json clean = nlohmann::json::parse(intact.out)["map"];
  // An intact still has a map too, but an empty one: no altered cells, no rectangles, no "#" in
  // its rows, and neither flag that would explain a map without marks.
  EXPECT_EQ(0, clean["alteredCells"]);
  EXPECT_FALSE(clean["savedAgain"].get<bool>());
  EXPECT_FALSE(clean["cannotLocalise"].get<bool>());
  EXPECT_TRUE(clean["rectangles"].empty());
  for (const std::string row : clean["cells"]) EXPECT_EQ(std::string::npos, row.find('#'));

  WriteBytes(File("plain.jpg"), quarnmark::EncodeJpeg({kWidth, kHeight, MakePhotoFrame(kWidth, kHeight)}, 75));
  // The verdict "not watermarked" gives the status 1. The reason why there is no map goes to the
  // error stream, and no picture file is left behind.
  RunResult none = Run({"verify", "--map", File("none.png"), File("plain.jpg")});
  EXPECT_EQ(1, none.status);
  EXPECT_NE(std::string::npos, none.err.find("could not be mapped")) << none.err;
  EXPECT_FALSE(std::filesystem::exists(File("none.png")));
}

// Hostile stills mapped with little memory: flat gray pictures of 65500
// pixels across in a few megabytes. The tallest one's map would need
// gigabytes and is refused at the map's bound: the tool says why the map is
// missing and exits with status 1 instead of dying of the want of memory. A
// lower one is mapped and its picture drawn a row at a time, though the
// whole picture would not fit the limit. Either way the verdict stands as
// verify gives it.
// The sanitizers reserve terabytes of address space for their shadow
// memory, which no limit on the address space lets through.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARN_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang tells of its sanitizers through __has_feature, GCC through the macros above. The inner #if
// is nested because a preprocessor without __has_feature could not parse it as part of the #elif
// line.
#define QUARN_SHADOW_MEMORY 1
#endif
#endif

TEST_F(Quarnmark, MapsOfHugeStillsFailWithAMessageUnderAMemoryLimit) {
#ifdef QUARN_SHADOW_MEMORY
  // GTEST_SKIP returns from the test, so nothing below runs in such a build and the test is
  // reported as skipped, not passed.
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit a limit on the address space";
#endif
  WritePpm(File("in.ppm"), MakePhotoFrame(kWidth, kHeight));
  ASSERT_EQ(0, Run({"embed", File("in.ppm"), File("small.jpg")}).status);
  const std::vector<uint8_t> small = ReadBytes(File("small.jpg"));
  // The last 24 bytes of a genuine still are its trailer. Added to the flat gray streams below,
  // they let a huge picture get as far as the watermark check without the tool having to embed
  // one.
  const std::vector<uint8_t> trailer(small.end() - 24, small.end());
  // The order matters because both passes name the same map.png. The tall still comes first and
  // must leave no file; after the lower one the file exists, and a tall still checked then would
  // seem to have drawn it.
  for (int height : {65500, 4096}) {
    const std::string still = File("huge-" + std::to_string(height) + ".jpg");
    std::vector<uint8_t> bytes = testing::FlatGrayJpegStream(65500, height);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    WriteBytes(still, bytes);
    const RunResult checked = Run({"verify", still});
    EXPECT_EQ(1, checked.status) << checked.err;
    // The lower picture takes 65500 * 4096 * 3 = 804,864,000 bytes at 3 bytes a pixel. The limit
    // of 786432 KiB is 805,306,368 bytes for the whole process, so a picture held in one piece
    // would leave too little for everything else.
    const RunResult mapped = Run({"verify", "--map", File("map.png"), still}, "", "-v 786432");
    EXPECT_EQ(1, mapped.status) << height << mapped.err;
    // The run without a map gave the verdict without a memory limit. The limited run must begin
    // with that same text, so neither the limit nor a refused map alters it.
    EXPECT_EQ(0u, mapped.out.find(checked.out)) << height << mapped.out;
    const bool drawn = height == 4096;
    // The refused map must produce a message that starts with the tool's name, which a process
    // killed for lack of memory would not print. The drawn one must produce no such message.
    EXPECT_EQ(drawn ? std::string::npos : 0, mapped.err.find("quarnmark: ")) << height << mapped.err;
    EXPECT_EQ(!drawn, mapped.err.find("could not be mapped") != std::string::npos) << mapped.err;
    EXPECT_EQ(drawn, std::filesystem::exists(File("map.png"))) << height;
  }
  // Looks at the file left by the last pass, the still of 4096 rows: its map must have every row
  // and not stop where memory ran short.
  EXPECT_EQ(std::make_pair(65500u, 4096u), PngSize(File("map.png")));
}

// A JPEG still's map is drawn a row at a time, straight into the PNG: it
// must be the whole picture, marked, that the thumbnails are made from.
TEST_F(Quarnmark, AJpegStillsMapDrawnRowByRowIsItsWholeMarkedPicture) {
  const std::string demo = MakeDemoStills();
  quarn::testing::StartedModule module;
  const quarnmark::StillReport report =
      quarnmark::CheckStill(*module, demo + "/painted.jpg", true);
  ASSERT_TRUE(report.mapped);
  // With no rectangles there would be no marks, and two unmarked pictures could agree while the
  // marking was wrong in one of them.
  ASSERT_FALSE(report.map.rects.empty());
  quarnmark::WriteMapPng(File("rows.png"), report);
  const quarnmark::Picture drawn = quarnmark::DecodePng(File("rows.png"), ReadBytes(File("rows.png")));
  const quarnmark::Picture whole = quarnmark::MarkedMapPicture(report);
  EXPECT_EQ(whole.width, drawn.width);
  EXPECT_EQ(whole.height, drawn.height);
  // Compared inside EXPECT_TRUE, so a difference is reported as one false value; EXPECT_EQ would
  // try to print from vectors of 640 * 480 * 3 = 921,600 bytes.
  EXPECT_TRUE(whole.bgr == drawn.bgr);
}

TEST_F(Quarnmark, BadArgumentsGiveStatusTwoAndAMessage) {
  // 300 zero bytes: right for a 10x10 bgr24 frame, 30 too few for 10x11, and 100 too many for
  // 10x10 yuy2, so one file serves the different size errors.
  WriteBytes(File("frame.raw"), std::vector<uint8_t>(10 * 10 * 3));
  const std::string raw = File("frame.raw");
  // Pictures cut short: their decoders would fill the missing rows quietly.
  WriteBmp(File("whole.bmp"), MakePhotoFrame(kWidth, kHeight));
  std::vector<uint8_t> bmp = ReadBytes(File("whole.bmp"));
  // Cut by a single byte, the smallest loss there is. The BMP has 54 + 18432 = 18486 bytes whole
  // and 18485 cut; the PPM, with a header of 13 bytes, has 18445 and 18444.
  WriteBytes(File("cut.bmp"), {bmp.begin(), bmp.end() - 1});
  WritePpm(File("whole.ppm"), MakePhotoFrame(kWidth, kHeight));
  std::vector<uint8_t> ppm = ReadBytes(File("whole.ppm"));
  WriteBytes(File("cut.ppm"), {ppm.begin(), ppm.end() - 1});
  MakeFifoAndSocket();
  ASSERT_EQ(0, Run({"keygen", File("open")}).status);
  // Adds read permission for the group to a key that is otherwise good, so the refusal can only be
  // about the permissions.
  ASSERT_EQ(0, chmod(File("open.key").c_str(), 0640));
  const struct {
    std::vector<std::string> arguments;
    const char *message;
  } cases[] = {
      {{}, "usage: quarnmark"},
      {{"stamp"}, "unknown command 'stamp'"},
      {{"embed", "--quality", "0", raw, File("o.jpg")}, "--quality must be a whole number from 1 to 100, not '0'"},
      {{"embed", "--quality", "101", raw, File("o.jpg")}, "not '101'"},
      {{"embed", "--quality", "7x", raw, File("o.jpg")}, "not '7x'"},
      {{"embed", "--quality"}, "--quality needs a value"},
      {{"embed", raw, File("o.png")}, "o.png: the name must end in .jpg, .jpeg or .bmp"},
      {{"embed", raw}, "embed needs INPUT and OUTPUT"},
      {{"embed", "--raw", "rgb", "--size", "10x10", raw, File("o.bmp")}, "--raw must be bgr24 or yuy2"},
      {{"embed", "--raw", "bgr24", raw, File("o.bmp")}, "--raw and --size go together"},
      {{"embed", "--raw", "bgr24", "--size", "10", raw, File("o.bmp")}, "--size must be WIDTHxHEIGHT"},
      {{"embed", "--raw", "bgr24", "--size", "10x11", raw, File("o.bmp")},
       "frame.raw: 300 bytes, but a 10x11 bgr24 frame is 330 bytes"},
      {{"embed", "--raw", "yuy2", "--size", "10x10", raw, File("o.bmp")},
       "frame.raw: more than 200 bytes, but a 10x10 yuy2 frame is 200 bytes"},
      {{"embed", raw, File("o.bmp")}, "frame.raw: not a PNG, JPEG, PPM or BMP picture"},
      {{"embed", File("absent.png"), File("o.bmp")}, "absent.png: No such file or directory"},
      {{"embed", File("cut.bmp"), File("o.bmp")}, "cut.bmp: truncated BMP (18485 bytes, its header needs 18486)"},
      {{"embed", File("cut.ppm"), File("o.bmp")}, "cut.ppm: truncated PPM (18444 bytes, its header needs 18445)"},
      {{"embed", "--frobnicate", raw, File("o.bmp")}, "embed: unknown option --frobnicate"},
      {{"verify"}, "verify needs at least one FILE"},
      {{"verify", "-j", "0", raw}, "-j must be a whole number from 1"},
      {{"verify", "--show", raw, raw}, "--show, --logo-out and --map take a single FILE"},
      {{"verify", "--map", File("m.png"), raw, raw}, "--show, --logo-out and --map take a single FILE"},
      {{"demo", File("a"), File("b")}, "demo takes at most one DIR"},
      {{"keygen"}, "keygen needs one NAME"},
      {{"embed", "--seal-key", raw, raw, File("o.bmp")}, "frame.raw: not a seal key file"},
      {{"embed", "--signer", File("nobody"), raw, File("o.bmp")}, "nobody.chain.pem"},
      {{"embed", "--signer", File("nobody"), "--raw", "bgr24", "--size", "10x10", "-",
        File("o-%d.bmp")},
       "--signer signs a stream of JPEG stills only"},
      // Key and trust files that would hang or leak a secret.
      {{"embed", "--seal-key", File("pipe.jpg"), raw, File("o.bmp")}, "pipe.jpg: a pipe, not a file"},
      {{"verify", "--trust", File("pipe.jpg"), raw}, "pipe.jpg: a pipe, not a file"},
      {{"verify", "--trust", File("socket.jpg"), raw}, "socket.jpg: a socket, not a file"},
      {{"embed", "--seal-key", File("open.key"), File("whole.bmp"), File("o.bmp")},
       "open.key: permissions 0640 are too open: a secret key file must be readable by its "
       "owner only (chmod 600 "},
      {{"key-id", raw}, "frame.raw: not a public key file"},
      {{"key-id"}, "key-id needs a key FILE"},
  };
  // Status 2 means the command could not be carried out as asked. The output must stay empty in
  // each case, so that a script reading it does not take an error for a result.
  for (const auto &c : cases) {
    RunResult run = Run(c.arguments);
    EXPECT_EQ(2, run.status) << c.message;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
    EXPECT_EQ("", run.out) << c.message;
  }
  // The refused commands named these two files as outputs; neither may exist afterwards, not even
  // empty.
  EXPECT_FALSE(std::filesystem::exists(File("o.bmp")));
  EXPECT_FALSE(std::filesystem::exists(File("o.jpg")));
}

TEST_F(Quarnmark, SaveFailuresNameTheirCause) {
  WriteBytes(File("frame.raw"), std::vector<uint8_t>(10 * 10 * 3, 90));
  // A row one pixel wider than the 65500 that the JPEG codec accepts. The raw input is valid, so
  // the failure comes only when the still is encoded.
  WriteBytes(File("wide.raw"), std::vector<uint8_t>(65501 * 3, 90));
  // /dev/full can be opened, but writing to it fails for lack of space, which gives a full disk on
  // demand. The link lends it a name ending in .bmp, since embed refuses other endings before it
  // saves.
  std::filesystem::create_symlink("/dev/full", File("full.bmp"));
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"embed", "--raw", "bgr24", "--size", "10x10", File("frame.raw"), File("no/o.bmp")},
       "o.bmp: cannot be saved (cannot create the file: No such file or directory)"},
      {{"embed", "--raw", "bgr24", "--size", "10x10", File("frame.raw"), File("full.bmp")},
       "full.bmp: cannot be saved (write failed: No space left on device)"},
      {{"embed", "--raw", "bgr24", "--size", "65501x1", File("wide.raw"), File("o.jpg")},
       "o.jpg: cannot be saved (codec error: Maximum supported image dimension is 65500 "
       "pixels)"},
  };
  for (const auto &c : cases) {
    RunResult run = Run(c.arguments);
    // The arguments and inputs were good and only the saving failed, so the status is 1 and not
    // the 2 of the bad arguments above.
    EXPECT_EQ(1, run.status) << c.message;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(File("o.jpg")));
}

// "help COMMAND" and "COMMAND --help" give the same page, which names every
// option the command takes and its exit statuses.
TEST_F(Quarnmark, HelpListsEveryOptionAndTheExitStatus) {
  const struct {
    const char *command;
    std::vector<std::string> options;
  } commands[] = {
      {"embed", {"--quality", "--bottom-up", "--logo", "--seal-key", "--raw", "--size",
                 "--matrix", "--every", "--frames", "-j"}},
      {"verify", {"-r", "--files-from", "-0", "--json", "-q", "--quiet", "--report", "--csv",
                  "--map", "--map-dir", "--show", "--logo-out", "--trust", "--logo", "-j"}},
      {"demo", {"--logo"}},
      {"keygen", {}},
      {"key-id", {}},
  };
  for (const auto &c : commands) {
    RunResult help = Run({"help", c.command});
    EXPECT_EQ(0, help.status);
    // rfind with position 0 looks only at the start of the text, so the page must open with the
    // usage line of the command that was asked for.
    EXPECT_EQ(0u, help.out.rfind(std::string("usage: quarnmark ") + c.command, 0)) << help.out;
    EXPECT_EQ(help.out, Run({c.command, "--help"}).out);
    EXPECT_NE(std::string::npos, help.out.find("Exit status: 0")) << c.command;
    for (const std::string &option : c.options) {
      // An option may open an indented line, alone or followed by a comma and its other name, or
      // stand second after a comma, as in "-q, --quiet ". The space or comma after it matters:
      // without it "--map" would be found in "--map-dir" and "--logo" in "--logo-out".
      const bool listed = help.out.find("\n  " + option + " ") != std::string::npos ||
                          help.out.find("\n  " + option + ", ") != std::string::npos ||
                          help.out.find(", " + option + " ") != std::string::npos;
      EXPECT_TRUE(listed) << c.command << " " << option;
    }
  }
  RunResult overview = Run({"help"});
  EXPECT_EQ(0, overview.status);
  for (const auto &c : commands) {
    // The general page must show every command by name; the space after it keeps a longer name
    // from counting as a match.
    EXPECT_NE(std::string::npos, overview.out.find(std::string("quarnmark ") + c.command + " "));
  }
  RunResult version = Run({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(0u, version.out.rfind("quarnmark ", 0));
}

}  // namespace
}  // namespace quarn
