// quarnmark embed: saves a picture or a raw frame as a watermarked still.
#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "command_line.h"
#include "commands.h"
#include "frame/frame_layout.h"
#include "picture_input.h"
#include "seal/seal_keys.h"
#include "seal_key_files.h"
#include "still_save.h"
#include "tool_error.h"
#include "tool_logo.h"

namespace quarnmark {

namespace {

constexpr const char *kEmbedHelp =
    "usage: quarnmark embed [--quality N] [--bottom-up] [--logo FILE]\n"
    "                       [--seal-key NAME.key] [--raw bgr24|yuy2 --size WxH]\n"
    "                       INPUT OUTPUT\n"
    "\n"
    "Saves INPUT as a watermarked still. OUTPUT ending in .jpg or .jpeg gives a\n"
    "JPEG, .bmp a BMP. INPUT is a PNG, JPEG, PPM or BMP picture, or with --raw a\n"
    "headerless frame of WxH pixels (bgr24: 3 bytes B,G,R; yuy2: packed 4:2:2).\n"
    "\n"
    "  --quality N   JPEG quality 1..100 (default 75)\n"
    "  --bottom-up   the input's rows stand bottom row first\n"
    "  --logo FILE   the 32x32 8-bit Logo.bmp to embed (default: the library's)\n"
    "  --seal-key NAME.key  seal the still with this key (quarnmark keygen); a\n"
    "                BMP still OUTPUT gets its seal in OUTPUT.seal\n";

struct EmbedOptions {
  int quality = 75;
  bool bottomUp = false;
  std::string logo;
  std::string sealKey;
  std::optional<RawKind> raw;
  int rawWidth = 0;
  int rawHeight = 0;
  std::string input;
  std::string output;
};

EmbedOptions ParseEmbed(const std::vector<std::string> &arguments,
                           const std::string &defaultLogo) {
  EmbedOptions options;
  options.logo = defaultLogo;
  bool sized = false;
  std::vector<std::string> operands;
  ArgumentReader reader(arguments);
  std::string option;
  while (reader.NextOption(option, operands)) {
    if (option == "--quality") {
      options.quality = ParseNumber(reader.ValueOf(option), 1, 100, "--quality");
    } else if (option == "--bottom-up") {
      options.bottomUp = true;
    } else if (option == "--logo") {
      options.logo = reader.ValueOf(option);
    } else if (option == "--seal-key") {
      options.sealKey = reader.ValueOf(option);
    } else if (option == "--raw") {
      std::string kind = reader.ValueOf(option);
      if (kind == "bgr24") {
        options.raw = RawKind::Bgr24;
      } else if (kind == "yuy2") {
        options.raw = RawKind::Yuy2;
      } else {
        throw UsageError("--raw must be bgr24 or yuy2, not '" + kind + "'");
      }
    } else if (option == "--size") {
      ParseSize(reader.ValueOf(option), options.rawWidth, options.rawHeight);
      sized = true;
    } else {
      throw UsageError("embed: unknown option " + option);
    }
  }
  if (operands.size() != 2) throw UsageError("embed needs INPUT and OUTPUT");
  if (options.raw.has_value() != sized) {
    throw UsageError("--raw and --size go together");
  }
  options.input = operands[0];
  options.output = operands[1];
  return options;
}

quarn::StillFormat FormatOfOutput(const std::string &output) {
  std::string extension = std::filesystem::path(output).extension().string();
  for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".jpg" || extension == ".jpeg") return quarn::StillFormat::Jpeg;
  if (extension == ".bmp") return quarn::StillFormat::Bmp;
  throw UsageError(output + ": the name must end in .jpg, .jpeg or .bmp");
}

struct EngineFrame {
  std::vector<uint8_t> bytes;
  quarn::FrameLayout layout;
};

EngineFrame LoadFrame(const EmbedOptions &options) {
  const quarn::RowOrder rows =
      options.bottomUp ? quarn::RowOrder::BottomFirst : quarn::RowOrder::TopFirst;
  if (options.raw.has_value()) {
    RawFrame raw = ReadRawFrame(options.input, *options.raw, options.rawWidth,
                                options.rawHeight);
    const quarn::PixelFormat pixels = raw.kind == RawKind::Yuy2
                                          ? quarn::PixelFormat::Yuy2
                                          : quarn::PixelFormat::Bgr24;
    return {std::move(raw.bytes), {raw.width, raw.height, pixels, rows}};
  }
  Picture picture = ReadPicture(options.input);
  return {std::move(picture.bgr),
          {picture.width, picture.height, quarn::PixelFormat::Bgr24, rows}};
}

}  // namespace

int RunEmbed(const std::vector<std::string> &arguments, const std::string &defaultLogo) {
  if (AsksForHelp(arguments)) {
    std::fputs(kEmbedHelp, stdout);
    return kExitOk;
  }
  EmbedOptions options = ParseEmbed(arguments, defaultLogo);
  ToolModule module(options.logo);
  if (!options.sealKey.empty()) {
    SealSeed seed = ReadSealSeed(options.sealKey);
    const bool set = quarn::SetSealKey((*module).Seal, seed.data(), int(seed.size()));
    sodium_memzero(seed.data(), seed.size());
    if (!set) throw ToolError(options.sealKey + ": the key cannot be held in locked memory", kExitFailed);
  }
  const quarn::StillFormat still = FormatOfOutput(options.output);
  std::error_code ignored;
  if (std::filesystem::is_directory(options.output, ignored)) {
    throw UsageError(options.output + ": is a folder");
  }
  const EngineFrame frame = LoadFrame(options);
  if (quarn::StagedFrameBytes(frame.layout) < 0) {
    throw UsageError(options.input + ": a " + std::to_string(frame.layout.width) + "x" +
                     std::to_string(frame.layout.height) +
                     " frame cannot be saved (too large, or a 4:2:2 frame of odd width)");
  }
  SaveStill(*module, frame.bytes.data(), frame.layout, still, options.quality,
            options.output);
  return kExitOk;
}

}  // namespace quarnmark
