// quarnmark demo: the whole job in one run. Saves a frame of its own as a
// JPEG and a BMP still, checks them, alters copies the ways a still gets
// altered, and shows that each alteration is caught.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "command_line.h"
#include "commands.h"
#include "demo_scene.h"
#include "file_bytes.h"
#include "jpeg_file.h"
#include "report_output.h"
#include "seal/manifest_check.h"
#include "seal/seal_keys.h"
#include "seal_key_files.h"
#include "signer_files.h"
#include "still_check.h"
#include "still_save.h"
#include "tamper_picture.h"
#include "tool_error.h"
#include "tool_logo.h"

namespace quarnmark {

namespace {

constexpr const char *kDemoHelp =
    "usage: quarnmark demo [--logo FILE] [DIR]\n"
    "\n"
    "Saves a synthetic frame as still.jpg and still.bmp in DIR (default\n"
    "./quarnmark-demo), sealed with the key DIR/demo.key, and as signed.jpg,\n"
    "signed with Content Credentials by the keygen chain DIR/demo.chain.pem (both\n"
    "made when they are not there), alters copies of them, verifies them all\n"
    "trusting DIR/demo.pub and DIR/demo.root.pem and prints the verdicts and the\n"
    "logo, then where painted.jpg was altered, drawn in the terminal and as\n"
    "painted-map.png.\n"
    "\n"
    "  --logo FILE   the logo the engine starts from (default: the library's)\n"
    "\n"
    "Exit status: 0 the originals are intact and sealed and every alteration is\n"
    "caught; 1 any is not, or a file could not be written; 2 a usage error.\n";

constexpr int kDemoWidth = 640;
constexpr int kDemoHeight = 480;
constexpr int kDemoQuality = 75;
constexpr size_t kTrailerBytes = 24;

using Alteration = std::function<std::vector<uint8_t>(std::vector<uint8_t>)>;

struct DemoStill {
  const char *name;
  const char *original;  // the still it is a copy of, or null for an original
  const char *change;
  Alteration alter;
};

// Whole rows of MCUs off the bottom of the picture, without re-encoding:
// the carriers left are an untouched prefix of the sequence, so the
// watermark alone reads the copy as intact.
constexpr int kCroppedRows = 32;

Alteration CropBottomRows(bool keepSeal) {
  return [keepSeal](std::vector<uint8_t> jpeg) {
    std::vector<uint8_t> trailer(jpeg.end() - kTrailerBytes, jpeg.end());
    jpeg.resize(jpeg.size() - kTrailerBytes);
    std::vector<uint8_t> copy = CropJpegBottomRows(jpeg, kCroppedRows, keepSeal);
    copy.insert(copy.end(), trailer.begin(), trailer.end());
    return copy;
  };
}

// The same coefficients without the application segments, as jpegtran
// without -copy all writes them: what the watermark alone reads as intact.
std::vector<uint8_t> StripSegments(std::vector<uint8_t> jpeg) {
  std::vector<uint8_t> trailer(jpeg.end() - kTrailerBytes, jpeg.end());
  jpeg.resize(jpeg.size() - kTrailerBytes);
  std::vector<uint8_t> copy = CropJpegBottomRows(jpeg, 0, false);
  copy.insert(copy.end(), trailer.begin(), trailer.end());
  return copy;
}

// The horizontal resolution field of the BMP header, which no reader's
// verdict looks at.
std::vector<uint8_t> ChangeBmpHeader(std::vector<uint8_t> bmp) {
  bmp[38] ^= 0x01;
  return bmp;
}

// The demo's key: made once in DIR, then used again, so that its public
// half can be given to 'verify --trust' afterwards.
void UseDemoKey(quarn::WatermarkModule &module, const std::filesystem::path &dir) {
  const std::string name = (dir / "demo").string();
  std::error_code ignored;
  if (!std::filesystem::exists(name + ".key", ignored)) WriteKeyPair(name);
  SealSeed seed = ReadSealSeed(name + ".key");
  const bool set = quarn::SetSealKey(module.Seal, seed.data(), static_cast<int>(seed.size()));
  sodium_memzero(seed.data(), seed.size());
  const SealPublicKey trusted = ReadAnyKey(name + ".pub");
  if (!set || !quarn::SetTrustedKeys(module.Seal, trusted.data(), 1)) {
    throw ToolError(name + ".key: the key cannot be held in locked memory", kExitFailed);
  }
  // As verify --trust demo.pub checks them.
  module.Seal.trustPolicy = true;
}


// Inverts one pixel in the middle of the picture.
std::vector<uint8_t> ChangeOnePixel(std::vector<uint8_t> bmp) {
  const size_t pixel = 54 + (static_cast<size_t>(kDemoHeight / 2) * kDemoWidth + kDemoWidth / 2) * 3;
  for (size_t i = pixel; i < pixel + 3; ++i) bmp[i] = static_cast<uint8_t>(255 - bmp[i]);
  return bmp;
}

// Decodes the picture and encodes it again at the same quality, then puts
// the original trailer back behind the new stream.
std::vector<uint8_t> ReEncode(std::vector<uint8_t> jpeg) {
  std::vector<uint8_t> trailer(jpeg.end() - kTrailerBytes, jpeg.end());
  std::vector<uint8_t> copy = EncodeJpeg(DecodeJpeg("still.jpg", jpeg), kDemoQuality);
  copy.insert(copy.end(), trailer.begin(), trailer.end());
  return copy;
}

// The region painted over in painted.jpg: a grey box on the right half.
constexpr int kPaintLeft = 372, kPaintTop = 164, kPaintWidth = 150, kPaintHeight = 110;

// Decodes the picture, paints a grey rectangle over a region and encodes it
// again at the same quality, then puts the original trailer back.
std::vector<uint8_t> PaintRectangle(std::vector<uint8_t> jpeg) {
  std::vector<uint8_t> trailer(jpeg.end() - kTrailerBytes, jpeg.end());
  Picture picture = DecodeJpeg("still.jpg", jpeg);
  for (int y = kPaintTop; y < kPaintTop + kPaintHeight; ++y) {
    uint8_t *row = picture.bgr.data() + (static_cast<size_t>(y) * picture.width + kPaintLeft) * 3;
    std::fill(row, row + kPaintWidth * 3, uint8_t{128});
  }
  std::vector<uint8_t> copy = EncodeJpeg(picture, kDemoQuality);
  copy.insert(copy.end(), trailer.begin(), trailer.end());
  return copy;
}

// Changes one byte of the second chain value, leaving the rotation word
// (the last four bytes), which the chain does not cover, alone.
std::vector<uint8_t> ChangeTrailerChain(std::vector<uint8_t> jpeg) {
  jpeg[jpeg.size() - kTrailerBytes + 5] ^= 0xFF;
  return jpeg;
}

quarn::FrameLayout SceneLayout(const Picture &scene) {
  return {scene.width, scene.height, quarn::PixelFormat::Bgr24, quarn::RowOrder::TopFirst};
}

void SaveOriginals(quarn::WatermarkModule &module, const std::filesystem::path &dir,
                   const Picture &scene) {
  SaveStill(module, scene.bgr.data(), SceneLayout(scene), quarn::StillFormat::Jpeg,
            kDemoQuality, (dir / "still.jpg").string());
  SaveStill(module, scene.bgr.data(), SceneLayout(scene), quarn::StillFormat::Bmp,
            kDemoQuality, (dir / "still.bmp").string());
}

// The demo's signer, as keygen makes it: made once in DIR, then used again,
// so that its root can be given to 'verify --trust' and to any C2PA
// verifier afterwards. Its still is signed.jpg: with a signer set, a JPEG
// still carries Content Credentials instead of the seal.
void SaveSignedStill(quarn::WatermarkModule &module, const std::filesystem::path &dir,
                     const Picture &scene) {
  const std::string name = (dir / "demo").string();
  std::error_code ignored;
  if (!std::filesystem::exists(SignerFileNames(name).key, ignored)) WriteSignerFiles(name);
  UseSignerFiles(module.Seal.signer, name);
  const std::vector<uint8_t> root = ReadFileBytes(RootFileName(name));
  const std::string rootText(root.begin(), root.end());
  if (!quarn::SetTrustAnchors(module.Seal.anchors, rootText.c_str())) {
    throw UsageError(RootFileName(name) + ": not a root certificate the engine can read");
  }
  SaveStill(module, scene.bgr.data(), SceneLayout(scene), quarn::StillFormat::Jpeg,
            kDemoQuality, (dir / "signed.jpg").string());
}

std::string Padded(const std::string &text, size_t width) {
  return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

}  // namespace

int RunDemo(const std::vector<std::string> &arguments, const std::string &defaultLogo) {
  if (AsksForHelp(arguments)) {
    std::fputs(kDemoHelp, stdout);
    return kExitOk;
  }
  std::string logo = defaultLogo;
  std::vector<std::string> operands;
  ArgumentReader reader(arguments);
  std::string option;
  while (reader.NextOption(option, operands)) {
    if (option != "--logo") throw UsageError("demo: unknown option " + option);
    logo = reader.ValueOf(option);
  }
  if (operands.size() > 1) throw UsageError("demo takes at most one DIR");
  const std::filesystem::path dir = operands.empty() ? "quarnmark-demo" : operands[0];

  ToolModule module(logo);
  std::error_code failure;
  std::filesystem::create_directories(dir, failure);
  if (failure) throw ToolError(dir.string() + ": " + failure.message(), kExitFailed);
  UseDemoKey(*module, dir);
  const Picture scene = MakeDemoScene(kDemoWidth, kDemoHeight);
  SaveOriginals(*module, dir, scene);
  SaveSignedStill(*module, dir, scene);

  // A BMP copy takes its original's seal file along, as a copy of both
  // files would.
  const DemoStill stills[] = {
      {"still.jpg", nullptr, "none (as saved)", nullptr},
      {"still.bmp", nullptr, "none (as saved)", nullptr},
      {"pixel-changed.bmp", "still.bmp", "one pixel inverted", ChangeOnePixel},
      {"header-changed.bmp", "still.bmp", "a resolution field of the header changed",
       ChangeBmpHeader},
      {"re-encoded.jpg", "still.jpg", "decoded, re-encoded, trailer copied back", ReEncode},
      {"trailer-changed.jpg", "still.jpg", "one byte of the trailer chain changed",
       ChangeTrailerChain},
      {"rows-cropped.jpg", "still.jpg", "bottom 32 rows cropped losslessly",
       CropBottomRows(true)},
      {"rows-cropped-bare.jpg", "still.jpg", "the same crop, seal segment dropped",
       CropBottomRows(false)},
      {"painted.jpg", "still.jpg", "a rectangle painted over, trailer kept", PaintRectangle},
      {"signed.jpg", nullptr, "none (as saved), signed", nullptr},
      {"signed-cropped.jpg", "signed.jpg", "bottom 32 rows cropped losslessly",
       CropBottomRows(true)},
      {"manifest-stripped.jpg", "signed.jpg", "copied losslessly, manifest dropped",
       StripSegments},
  };

  std::printf("quarnmark demo: a %dx%d frame saved as JPEG (quality %d) and BMP in %s,\n"
              "sealed with demo.key, and as JPEG signed by demo.chain.pem; checked\n"
              "trusting demo.pub and demo.root.pem\n\n",
              kDemoWidth, kDemoHeight, kDemoQuality, dir.string().c_str());
  std::printf("  %s%s%s%s\n", Padded("still", 22).c_str(), Padded("change", 42).c_str(),
              Padded("seal or manifest", 22).c_str(), "verdict");
  bool allAsExpected = true;
  StillReport shown;
  for (const DemoStill &still : stills) {
    const std::string path = (dir / still.name).string();
    if (still.original != nullptr) {
      const std::string original = (dir / still.original).string();
      WriteFileBytes(path, still.alter(ReadFileBytes(original)));
      const std::pair<std::string, std::string> sidecars[] = {
          {original + ".seal", path + ".seal"},
          {quarn::ManifestSidecarPath(original.c_str()), quarn::ManifestSidecarPath(path.c_str())}};
      for (const auto &[from, to] : sidecars) {
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        if (std::filesystem::exists(from, ignored)) WriteFileBytes(to, ReadFileBytes(from));
      }
    }
    StillReport report = CheckStill(*module, path);
    const bool intact = report.verdict.verdict == QUARN_VERDICT_INTACT;
    const bool expected = Accepted(report) == (still.original == nullptr);
    allAsExpected = allAsExpected && expected;
    // What the watermark alone cannot see, a missing seal still tells.
    const std::string credentials =
        report.verdict.manifest != QUARN_MANIFEST_ABSENT ? "manifest " + ManifestState(report)
        : report.verdict.seal != QUARN_SEAL_ABSENT       ? "seal " + SealState(report)
                                                         : "none";
    std::printf("  %s%s%s%s\n", Padded(still.name, 22).c_str(), Padded(still.change, 42).c_str(),
                Padded(credentials, 22).c_str(), VerdictText(report).c_str());
    if (still.original == nullptr && intact && shown.file.empty()) {
      shown = report;
      shown.file = still.name;
    }
  }
  if (!shown.file.empty()) {
    std::printf("\nlogo read back from %s:\n%s", shown.file.c_str(), DrawLogo(shown).c_str());
  }
  // The re-encoding around the painted box rewrites a few carriers
  // elsewhere too: the map shows those cells as well.
  const StillReport painted = CheckStill(*module, (dir / "painted.jpg").string(), true);
  if (painted.mapped) {
    const std::string picture = (dir / "painted-map.png").string();
    WriteMapPng(picture, painted);
    std::printf("\nwhere painted.jpg was altered (painted over: %d,%d %dx%d): '#' for its\n"
                "altered cells of 8x8 pixels, two of them to a character; drawn on the\n"
                "picture in %s:\n%s%s",
                kPaintLeft, kPaintTop, kPaintWidth, kPaintHeight, picture.c_str(),
                DrawTamperMap(painted.map.map, 80).c_str(), RegionLines(painted.map).c_str());
  }
  std::printf("\n%s\n", allAsExpected
                            ? "originals intact and sealed or signed, every alteration caught"
                            : "UNEXPECTED: a verdict above is not what it should be");
  return allAsExpected ? kExitOk : kExitFailed;
}

}  // namespace quarnmark
