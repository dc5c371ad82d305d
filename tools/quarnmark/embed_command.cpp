// quarnmark embed: saves a picture, a raw frame or every frame of a raw
// stream as watermarked stills.
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "command_line.h"
#include "commands.h"
#include "file_bytes.h"
#include "frame/frame_layout.h"
#include "frame_stream.h"
#include "picture_input.h"
#include "platform/worker_threads.h"
#include "seal/seal_keys.h"
#include "seal_key_files.h"
#include "signer_files.h"
#include "still_save.h"
#include "tool_error.h"
#include "tool_logo.h"

namespace quarnmark {

namespace {

// Turns one command line into watermarked stills. The arguments are parsed into one EmbedOptions,
// and the OUTPUT name then decides between a single still and a stream of frames. Engine modules
// are started first, one for a single still or one per worker for a stream, while the seal seed is
// in memory; the seed is wiped before any picture or frame is read. A single still is loaded whole
// and saved here, while a stream is handed to SaveFrameStream with the modules. Failures travel as
// exceptions, so a normal return means every requested still was saved.
constexpr const char *kEmbedHelp =
    "usage: quarnmark embed [OPTIONS] INPUT OUTPUT\n"
    "       quarnmark embed --raw bgr24|yuy2 --size WxH [OPTIONS] - 'NAME-%05d.jpg'\n"
    "\n"
    "Saves INPUT as a watermarked still. OUTPUT ending in .jpg or .jpeg gives a\n"
    "JPEG, .bmp a BMP. INPUT is a PNG, JPEG, PPM or BMP picture, or with --raw a\n"
    "headerless frame of WxH pixels (bgr24: 3 bytes B,G,R; yuy2: packed 4:2:2);\n"
    "'-' reads it from standard input.\n"
    "\n"
    "With --raw, INPUT '-' and an OUTPUT holding a frame number (%d, %5d, %05d),\n"
    "every frame of the raw stream on standard input is saved, frame N (counted\n"
    "from 0) as OUTPUT with N in it; the stills appear in frame order.\n"
    "\n"
    "  --quality N   JPEG quality 1..100 (default 75)\n"
    "  --bottom-up   the input's rows stand bottom row first\n"
    "  --logo FILE   the 32x32 8-bit Logo.bmp to embed (default: the library's)\n"
    "  --seal-key NAME.key  seal the still with this key (quarnmark keygen); a\n"
    "                BMP still OUTPUT gets its seal in OUTPUT.seal\n"
    "  --signer NAME sign the still with Content Credentials, by NAME.chain.pem\n"
    "                and NAME.signer.key (quarnmark keygen NAME): a C2PA manifest\n"
    "                in a JPEG still, beside a BMP still FRAME.bmp in FRAME.c2pa\n"
    "                (not for a stream of BMP stills)\n"
    "  --raw KIND    INPUT is raw frames of KIND, bgr24 or yuy2\n"
    "  --size WxH    the raw frames' size\n"
    "  --matrix bt601|bt709  convert yuy2 frames as a video player does (limited\n"
    "                range, that standard's matrix) before saving; without it\n"
    "                the engine's own full-range rule converts them\n"
    "  --every N     of a stream, save one frame in N (the first kept, then\n"
    "                every Nth after it)\n"
    "  --frames A-B  of a stream, save only frames A to B (A-: A to the end)\n"
    "  -j N          save N frames of a stream at once (default: the number of\n"
    "                cores, at most 8)\n"
    "  --threads N   share one JPEG save of 2 megapixels or more among N threads,\n"
    "                0 for one per core, 1 for none (default: 0 for one still,\n"
    "                1 for a stream, whose -j saves already fill the cores); the\n"
    "                still is the same byte for byte\n"
    "\n"
    "Exit status: 0 saved; 1 a save failed (a stream keeps the stills before\n"
    "the failed frame); 2 a usage error, or an input that cannot be read or\n"
    "ends inside a frame.\n";

// More workers than this gain nothing while one thread reads the stream.
constexpr unsigned kMostDefaultWorkers = 8;

// An empty sealKey or signer means the option was not given; later steps test for that rather than
// keeping separate flags. ParseEmbed ties raw to the size, so rawWidth and rawHeight hold parsed
// values whenever raw is set.
struct EmbedOptions {
  int quality = 75;
  bool bottomUp = false;
  std::string logo;
  std::string sealKey;
  std::string signer;  // the keygen NAME of NAME.chain.pem and NAME.signer.key
  std::optional<RawKind> raw;
  std::optional<Yuy2Matrix> matrix;
  int rawWidth = 0;
  int rawHeight = 0;
  FrameSelection selection;
  // Kept apart from selection because values alone cannot show that an option was given: --every 1
  // keeps every frame, yet IsStream must still refuse it for a single still.
  bool selects = false;  // --every or --frames given
  int workers = 0;
  std::optional<int> threads;  // QuarnSetThreads' count
  std::string input;
  std::string output;
};

// Rules that join two options are checked after the loop, so options may come in any order. A
// repeated option overwrites its earlier value.
EmbedOptions ParseEmbed(const std::vector<std::string> &arguments,
                        const std::string &defaultLogo) {
  EmbedOptions options;
  options.logo = defaultLogo;
  // hardware_concurrency may return 0 when the count is unknown, and the clamp turns that into 1;
  // 16 cores give 8. An explicit -j replaces this value and may go up to 256.
  options.workers = static_cast<int>(
      std::clamp(std::thread::hardware_concurrency(), 1u, kMostDefaultWorkers));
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
    } else if (option == "--signer") {
      options.signer = reader.ValueOf(option);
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
    } else if (option == "--matrix") {
      options.matrix = ParseYuy2Matrix(reader.ValueOf(option));
    } else if (option == "--every") {
      options.selection.every = ParseNumber(reader.ValueOf(option), 1, INT32_MAX, "--every");
      options.selects = true;
    } else if (option == "--frames") {
      // Only the two ends are copied. Assigning the whole range would reset the step that an
      // earlier --every had stored.
      const FrameSelection range = ParseFrameRange(reader.ValueOf(option));
      options.selection.first = range.first;
      options.selection.last = range.last;
      options.selects = true;
    } else if (option == "-j") {
      options.workers = ParseNumber(reader.ValueOf(option), 1, 256, "-j");
    } else if (option == "--threads") {
      options.threads = ParseNumber(reader.ValueOf(option), 0, 256, "--threads");
    } else {
      throw UsageError("embed: unknown option " + option);
    }
  }
  if (operands.size() != 2) throw UsageError("embed needs INPUT and OUTPUT");
  // The two flags differ exactly when one option was given without the other, so this one test
  // covers both mistakes.
  if (options.raw.has_value() != sized) {
    throw UsageError("--raw and --size go together");
  }
  // An empty optional compares unequal to Yuy2, so --matrix without --raw is refused here too.
  if (options.matrix.has_value() && options.raw != RawKind::Yuy2) {
    throw UsageError("--matrix converts yuy2 frames: it goes with --raw yuy2");
  }
  options.input = operands[0];
  options.output = operands[1];
  return options;
}

// The OUTPUT name alone makes a stream; the other options are then checked against it. A single
// '%' is enough, so even "a%%b.jpg" counts as a stream and is refused later by StillNamePattern
// for having no frame number.
bool IsStream(const EmbedOptions &options) {
  const bool pattern = StillNamePattern::LooksLikePattern(options.output);
  if (pattern && (!options.raw.has_value() || options.input != kStandardInput)) {
    throw UsageError(options.output +
                     ": a numbered OUTPUT saves a raw stream: give --raw, --size and INPUT -");
  }
  if (options.selects && !pattern) {
    throw UsageError("--every and --frames choose frames of a stream: OUTPUT needs a frame "
                     "number such as %05d");
  }
  return pattern;
}

// Works on a numbered name as well, since "s-%05d.JPG" has the extension .JPG, lowered to .jpg. A
// bare ".jpg" is refused: std::filesystem takes it as a name without an extension.
quarn::StillFormat FormatOfOutput(const std::string &output) {
  std::string extension = std::filesystem::path(output).extension().string();
  // tolower is undefined for negative values other than EOF, which bytes above 127 become where
  // char is signed; hence the cast to unsigned char.
  for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".jpg" || extension == ".jpeg") return quarn::StillFormat::Jpeg;
  if (extension == ".bmp") return quarn::StillFormat::Bmp;
  throw UsageError(output + ": the name must end in .jpg, .jpeg or .bmp");
}

void RefuseUnsavableFrame(const std::string &input, const quarn::FrameLayout &layout) {
  if (quarn::StagedFrameBytes(layout) < 0) {
    throw UsageError(input + ": a " + std::to_string(layout.width) + "x" +
                     std::to_string(layout.height) +
                     " frame cannot be saved (too large, or a 4:2:2 frame of odd width)");
  }
}

EngineFrame LoadFrame(const EmbedOptions &options, quarn::RowOrder rows) {
  if (options.raw.has_value()) {
    RawFrame raw = ReadRawFrame(options.input, *options.raw, options.rawWidth,
                                options.rawHeight);
    // The raw layout is checked before conversion. With --matrix a yuy2 frame becomes Bgr24, and
    // the odd-width rule for 4:2:2 could no longer be seen in the result.
    RefuseUnsavableFrame(options.input,
                         RawFrameLayout(raw.kind, raw.width, raw.height, rows));
    return ToEngineFrame(std::move(raw.bytes), raw.kind, raw.width, raw.height, rows,
                         options.matrix);
  }
  Picture picture = ReadPicture(options.input);
  return {std::move(picture.bgr),
          {picture.width, picture.height, quarn::PixelFormat::Bgr24, rows}};
}

// A module started from the logo, sealing with the key and signing with
// the signer when they are given.
std::unique_ptr<ToolModule> StartModule(const EmbedOptions &options, const SealSeed *seed) {
  auto module = std::make_unique<ToolModule>(options.logo);
  // The first star reaches the ToolModule, the second the engine module inside it. A null seed
  // means no sealing.
  if (seed != nullptr && !quarn::SetSealKey((**module).Seal, seed->data(), int(seed->size()))) {
    throw ToolError(options.sealKey + ": the key cannot be held in locked memory", kExitFailed);
  }
  if (!options.signer.empty()) UseSignerFiles((**module).Seal.signer, options.signer);
  return module;
}

int SaveStream(const EmbedOptions &options, quarn::StillFormat still,
               std::vector<std::unique_ptr<ToolModule>> &modules) {
  const StillNamePattern pattern(options.output);
  FrameStream stream;
  // Dereferencing is valid because IsStream refuses a numbered OUTPUT without --raw.
  stream.kind = *options.raw;
  stream.width = options.rawWidth;
  stream.height = options.rawHeight;
  stream.rows = options.bottomUp ? quarn::RowOrder::BottomFirst : quarn::RowOrder::TopFirst;
  stream.matrix = options.matrix;
  stream.still = still;
  stream.quality = options.quality;
  stream.sealed = !options.sealKey.empty();
  stream.selection = options.selection;
  // Both size checks must come before SaveFrameStream, which allocates two frame buffers per
  // module up front. At 1920x1080 in bgr24 a frame takes 6,220,800 bytes, so eight workers hold 16
  // buffers, about 100 MB.
  if (!FitsEngineFrame(stream.width, stream.height, 3)) {
    throw UsageError("standard input: frame size too large");
  }
  RefuseUnsavableFrame("standard input",
                       RawFrameLayout(stream.kind, stream.width, stream.height, stream.rows));
  // These pointers are borrowed: modules keeps ownership and must outlive the call, which joins
  // its workers before it returns. Each worker thread gets a module of its own.
  std::vector<quarn::WatermarkModule *> engines;
  for (auto &module : modules) engines.push_back(&**module);
  int64_t framesRead = 0;
  // framesRead also counts frames the selection skipped: --every 10 over 25 frames keeps 0, 10 and
  // 20 and reports 3 stills of 25 frames. A failed save or a short frame throws, so the summary
  // appears only after success.
  const size_t saved = SaveFrameStream(stdin, stream, pattern, engines, framesRead);
  std::fprintf(stderr, "saved %zu %s of %lld %s read\n", saved, saved == 1 ? "still" : "stills",
               static_cast<long long>(framesRead), framesRead == 1 ? "frame" : "frames");
  return kExitOk;
}

}  // namespace

int RunEmbed(const std::vector<std::string> &arguments, const std::string &defaultLogo) {
  // Asked before parsing, so that help works without INPUT and OUTPUT.
  if (AsksForHelp(arguments)) {
    std::fputs(kEmbedHelp, stdout);
    return kExitOk;
  }
  EmbedOptions options = ParseEmbed(arguments, defaultLogo);
  const bool stream = IsStream(options);
  // value_or fills in only a missing --threads, so an explicit 0 keeps its meaning of one thread
  // per core, even for a stream.
  quarn::SetWorkerThreads(options.threads.value_or(stream ? 1 : 0));
  const quarn::StillFormat still = FormatOfOutput(options.output);
  // A stream's BMP stills are moved into place with their seal files only.
  if (stream && still == quarn::StillFormat::Bmp && !options.signer.empty()) {
    throw UsageError("--signer signs a stream of JPEG stills only");
  }
  std::vector<std::unique_ptr<ToolModule>> modules;
  {
    // The seed is read once and shared by all the modules started in this block. Destroying the
    // optional would not clear its bytes, so both ways out wipe them; sodium_memzero is used
    // because a compiler may drop a plain memset on memory about to die.
    std::optional<SealSeed> seed;
    if (!options.sealKey.empty()) seed = ReadSealSeed(options.sealKey);
    try {
      // A single still needs one module, whatever -j says.
      const size_t count = stream ? static_cast<size_t>(options.workers) : 1;
      while (modules.size() < count) {
        modules.push_back(StartModule(options, seed ? &*seed : nullptr));
      }
    } catch (...) {
      // StartModule can throw on any turn of the loop; the seed is wiped, then the same exception
      // goes on.
      if (seed) sodium_memzero(seed->data(), seed->size());
      throw;
    }
    if (seed) sodium_memzero(seed->data(), seed->size());
  }
  if (stream) return SaveStream(options, still, modules);
  std::error_code ignored;
  // An OUTPUT that does not exist yet is the usual case, so the error code is ignored and only an
  // existing folder is refused, before the input is read.
  if (std::filesystem::is_directory(options.output, ignored)) {
    throw UsageError(options.output + ": is a folder");
  }
  const quarn::RowOrder rows =
      options.bottomUp ? quarn::RowOrder::BottomFirst : quarn::RowOrder::TopFirst;
  const EngineFrame frame = LoadFrame(options, rows);
  // For a picture this is the first check of its size; for a raw frame it covers the layout after
  // any conversion, the one handed to the engine.
  RefuseUnsavableFrame(options.input, frame.layout);
  SaveStill(**modules.front(), frame.bytes.data(), frame.layout, still, options.quality,
            options.output);
  return kExitOk;
}

}  // namespace quarnmark
