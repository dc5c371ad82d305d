// quarnmark verify: checks stills and reports, in the order given, whether
// each is intact.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "batch_inputs.h"
#include "batch_report.h"
#include "command_line.h"
#include "commands.h"
#include "file_bytes.h"
#include "platform/program_platform.h"
#include "report_output.h"
#include "seal/manifest_check.h"
#include "seal/seal_keys.h"
#include "seal_key_files.h"
#include "still_check.h"
#include "tamper_picture.h"
#include "tool_error.h"
#include "tool_logo.h"
#include "verdict/still_verdict.h"

namespace quarnmark {

namespace {

constexpr const char *kVerifyHelp =
    "usage: quarnmark verify [OPTIONS] FILE...\n"
    "\n"
    "Checks each watermarked still (the format is told by the content) and prints\n"
    "one line per file: FILE: intact | altered (REASON) | not watermarked (REASON)\n"
    "| unverifiable (REASON) | error: REASON. A batch ends with a summary on\n"
    "standard error. FILE '-' is a still on standard input.\n"
    "\n"
    "Which stills:\n"
    "  -r               check the stills in each folder FILE and below it, told\n"
    "                   by their content, in name order\n"
    "  --files-from LIST  also check the files named in LIST, one a line ('-':\n"
    "                   standard input)\n"
    "  -0               the names in LIST end in a NUL byte (find -print0)\n"
    "How to report:\n"
    "  --json           one JSON object per line (schema 1), with the evidence,\n"
    "                   the logo and \"passed\", the verdict under --trust\n"
    "  -q, --quiet      print nothing; the exit status tells\n"
    "  --report FILE.html  one self-contained page for the batch: a row a still\n"
    "                   with verdict, reason and seal, and for an altered still a\n"
    "                   thumbnail with its map drawn on it\n"
    "  --csv FILE       the same rows as a table\n"
    "  --map FILE.png   where the still was altered (one FILE only): its picture\n"
    "                   with altered cells of 8x8 pixels tinted red and each\n"
    "                   region outlined, the regions listed after the verdict\n"
    "                   (with --json, the cells and regions as \"map\")\n"
    "  --map-dir DIR    the same for every still of a batch: DIR/NAME.png, NAME\n"
    "                   the still's path with each folder separator as '_'\n"
    "  --show           draw the logo the votes give (one FILE only); shaded\n"
    "                   cells hold positions no vote decided\n"
    "  --logo-out FILE  write that logo as a PNG (one FILE only)\n"
    "What passes:\n"
    "  --trust FILE     trust Content Credentials whose chain reaches a root\n"
    "                   certificate in FILE (PEM: NAME.root.pem from 'quarnmark\n"
    "                   keygen'), or seals made with the key of FILE (NAME.pub),\n"
    "                   or of every .pub file in the folder FILE; may be\n"
    "                   repeated. A still then passes only when intact and\n"
    "                   sealed by what is trusted: else it reads unverifiable\n"
    "                   (not sealed, or sealed by a key or signer not trusted)\n"
    "  --logo FILE      the logo the engine starts from (default: the library's)\n"
    "  -j N             check N files at once (default: the number of cores)\n"
    "\n"
    "Exit status: 0 every still passed; 1 any did not, or an output could not be\n"
    "written; 2 a usage error, or a file that cannot be read.\n";

// A progress line appears only for this many files or more.
constexpr size_t kProgressFromFiles = 10;
// The longest side of a report's thumbnails, in pixels.
constexpr int kThumbnailSide = 320;

// What the command line asked for. An empty string means that the option was not given; logo is
// the exception, since ParseVerify fills it with the default.
struct VerifyOptions {
  std::string logo;
  std::string logoOut;
  std::string map;
  std::string mapDir;
  std::string report;
  std::string csv;
  bool show = false;
  bool json = false;
  bool quiet = false;
  // Zero is a placeholder; ParseVerify sets the core count before it reads the options, so -j
  // overrides it.
  int workers = 0;
  std::vector<std::string> trusted;
  BatchInputs inputs;
  // The stills to check, as GatherStills resolves them from inputs. The rest of the command works
  // from this list and not from the operands.
  std::vector<std::string> files;
};

VerifyOptions ParseVerify(const std::vector<std::string> &arguments,
                          const std::string &defaultLogo) {
  VerifyOptions options;
  options.logo = defaultLogo;
  // hardware_concurrency may return 0 when the number of cores is unknown, hence at least one
  // worker.
  options.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ArgumentReader reader(arguments);
  std::string option;
  while (reader.NextOption(option, options.inputs.operands)) {
    if (option == "--logo") {
      options.logo = reader.ValueOf(option);
    } else if (option == "--logo-out") {
      options.logoOut = reader.ValueOf(option);
    } else if (option == "--map") {
      options.map = reader.ValueOf(option);
    } else if (option == "--map-dir") {
      options.mapDir = reader.ValueOf(option);
    } else if (option == "--report") {
      options.report = reader.ValueOf(option);
    } else if (option == "--csv") {
      options.csv = reader.ValueOf(option);
    } else if (option == "--show") {
      options.show = true;
    } else if (option == "--json") {
      options.json = true;
    } else if (option == "-q" || option == "--quiet") {
      options.quiet = true;
    } else if (option == "-r") {
      options.inputs.recurse = true;
    } else if (option == "--files-from") {
      options.inputs.filesFrom = reader.ValueOf(option);
    } else if (option == "-0") {
      options.inputs.nulSeparated = true;
    } else if (option == "--trust") {
      options.trusted.push_back(reader.ValueOf(option));
    } else if (option == "-j") {
      options.workers = ParseNumber(reader.ValueOf(option), 1, 256, "-j");
    } else {
      throw UsageError("verify: unknown option " + option);
    }
  }
  if (options.inputs.operands.empty() && options.inputs.filesFrom.empty()) {
    throw UsageError("verify needs at least one FILE");
  }
  if (options.inputs.nulSeparated && options.inputs.filesFrom.empty()) {
    throw UsageError("-0 goes with --files-from");
  }
  // Stills are gathered after the last option is read, because -r, --files-from and -0 change the
  // result and may stand after a FILE.
  options.files = GatherStills(options.inputs);
  // Counts the gathered stills and not the operands: a folder given with -r passes this test if it
  // yields exactly one still, while an operand that yields three does not.
  if ((options.show || !options.logoOut.empty() || !options.map.empty()) &&
      options.files.size() != 1) {
    throw UsageError("--show, --logo-out and --map take a single FILE");
  }
  return options;
}

// One still's check with what the batch draws from it.
struct CheckedStill {
  StillReport report;
  std::vector<uint8_t> thumbnail;  // PNG, for the HTML report
  std::string outputError;         // a map that could not be drawn or written
};

// Checked stills in the order of the files, whichever worker finishes first.
class OrderedChecks {
 public:
  explicit OrderedChecks(size_t count) : checks_(count), ready_(count, false) {}

  // Called by a worker once for the index it took. The check is stored and marked ready under one
  // lock, so Wait cannot see a half-moved one.
  void Put(size_t index, CheckedStill check) {
    std::lock_guard<std::mutex> lock(mutex_);
    checks_[index] = std::move(check);
    ready_[index] = true;
    ++finished_;
    changed_.notify_all();
  }

  // Waits for check index; also gives how many are finished so far.
  CheckedStill &Wait(size_t index, size_t &finished) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a check that finished earlier is returned at
    // once, and a wake-up for another index just leads to more waiting.
    changed_.wait(lock, [&] { return ready_[index]; });
    finished = finished_;
    // The reference outlives the lock. That holds because checks_ keeps its size from the
    // constructor on and no worker writes to an index again after its Put.
    return checks_[index];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CheckedStill> checks_;
  std::vector<bool> ready_;
  size_t finished_ = 0;
};

// DIR/NAME.png for a still: its path with each separator as '_', so that
// stills of one name in different folders keep apart.
std::string MapDirFile(const std::string &folder, const std::string &still) {
  namespace fs = std::filesystem;
  // "/in/./cam1/a.jpg" is normalised to "/in/cam1/a.jpg", loses its root and ends as
  // "in_cam1_a.jpg.png". Without relative_path, the leading separator would become a '_' too.
  std::string name = still == kStandardInput
                         ? "stdin"
                         : fs::path(still).lexically_normal().relative_path().generic_string();
  for (char &c : name) c = c == '/' || c == '\\' || c == ':' ? '_' : c;
  return (std::filesystem::path(folder) / (name + ".png")).string();
}

// What the workers share. It holds references, so the options, checks and counter must outlive the
// threads.
struct CheckWork {
  const VerifyOptions &options;
  OrderedChecks &checks;
  std::atomic<size_t> &next;
};

// Runs on the worker, where an exception that left the thread would end the program. A drawing
// that fails therefore becomes outputError, which RunVerify prints after the verdict line.
void DrawMaps(const VerifyOptions &options, CheckedStill &check) {
  try {
    if (!options.report.empty() && check.report.verdict.verdict == QUARN_VERDICT_ALTERED) {
      check.thumbnail = MapThumbnailPng(check.report, kThumbnailSide);
    }
    // Unlike the thumbnail, this does not ask for an altered verdict: an intact still that was
    // mapped gets its picture too.
    if (!options.mapDir.empty() && check.report.mapped) {
      WriteMapPng(MapDirFile(options.mapDir, check.report.file), check.report);
    }
  } catch (const ToolError &error) {
    check.outputError = error.what();
  } catch (const std::bad_alloc &) {
    // The still's picture at full size did not fit; its verdict stands.
    check.outputError = check.report.file + ": its map not drawn: out of memory for its picture";
  }
}

// Each worker has a module of its own: extraction works on module-wide
// state, so two checks must never share one.
void CheckFiles(quarn::WatermarkModule &module, const CheckWork &work) {
  const std::vector<std::string> &files = work.options.files;
  // --map needs the map here as well, although ShowMap draws it later on the main thread, because
  // mapping is part of the check itself.
  const bool withMap = !work.options.map.empty() || !work.options.mapDir.empty() ||
                       !work.options.report.empty();
  // The atomic increment gives each index to one worker. With two workers and three files, one may
  // take 0 and 2 and the other 1; each then draws a number past the end and stops.
  for (size_t i = work.next++; i < files.size(); i = work.next++) {
    CheckedStill check;
    try {
      check.report = CheckStill(module, files[i], withMap);
      DrawMaps(work.options, check);
    } catch (const std::bad_alloc &) {
      // The failed check assigned nothing to check.report, so the file name has to be set here for
      // the verdict line to name the still.
      check.report.file = files[i];
      quarn::StartVerdict(check.report.verdict, QUARN_REASON_OUT_OF_MEMORY);
    }
    // An index that was taken must be put, even after a failure: RunVerify waits for it, and a
    // missing Put would block it for good.
    work.checks.Put(i, std::move(check));
  }
}

// The statuses are ordered by weight, so RunVerify can combine them with std::max: results of 0, 2
// and 1 end as 2.
int ExitStatusFor(const StillReport &report) {
  if (report.verdict.verdict == QUARN_VERDICT_ERROR) return kExitUsage;
  return Accepted(report) ? kExitOk : kExitFailed;
}

void ShowLogo(const VerifyOptions &options, const StillReport &report) {
  // With no logo position decided there is nothing to draw, and a message follows only if a file
  // was asked for.
  if (!HasLogo(report)) {
    if (!options.logoOut.empty()) {
      std::fprintf(stderr, "quarnmark: %s not written: no vote gave a logo\n",
                   options.logoOut.c_str());
    }
    return;
  }
  if (options.show) std::fputs(DrawLogo(report).c_str(), stdout);
  if (!options.logoOut.empty()) WriteLogoPng(options.logoOut, report);
}

// Shows and writes the single still's map; returns the exit status it
// leads to: kExitFailed when the still could not be mapped (its map needs
// more memory than a map may take, or its votes were not counted in full)
// or its picture could not be drawn or written.
int ShowMap(const VerifyOptions &options, const StillReport &report) {
  if (!report.mapped) {
    std::fprintf(stderr, "quarnmark: %s not written: %s could not be mapped\n",
                 options.map.c_str(), report.file.c_str());
    return kExitFailed;
  }
  try {
    // With --json the region lines are left out, since they would break the one object per line on
    // standard output.
    if (!options.json) std::fputs(RegionLines(report.map).c_str(), stdout);
    WriteMapPng(options.map, report);
  } catch (const ToolError &error) {
    std::fprintf(stderr, "quarnmark: %s\n", error.what());
    return error.status;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "quarnmark: %s not written: out of memory for its picture\n",
                 options.map.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

// The workers, joined however the command ends: a thread object destroyed
// while its thread may still run ends the program. Once the command stops
// early, the workers take no further still.
class Workers {
 public:
  explicit Workers(std::atomic<size_t> &next, size_t count) : next_(next), count_(count) {}
  Workers(const Workers &) = delete;
  Workers &operator=(const Workers &) = delete;
  ~Workers() {
    // Moves the shared counter to the end, so a worker fails its loop test at the next still.
    // Checks already running are finished first, and join waits for them.
    next_ = count_;
    for (std::thread &thread : threads) thread.join();
  }
  std::vector<std::thread> threads;

 private:
  // Refers to the counter the workers draw from, so it must be declared before this object and
  // outlive it.
  std::atomic<size_t> &next_;
  size_t count_;
};

// A batch, not a single still: it ends with a summary line.
bool IsBatch(const VerifyOptions &options) {
  // -r and --files-from count as a batch even when they yield a single still, so scripts get the
  // summary whatever the folder or list holds.
  return options.files.size() > 1 || options.inputs.recurse ||
         !options.inputs.filesFrom.empty();
}

// Puts reports and thumbnails in two lists where one index means the same still. The copied
// reports keep map pointers into the cells of checks, so checks must live until both files are
// written. With neither option given, checks is empty and nothing is written.
void WriteBatchFiles(const VerifyOptions &options, const std::vector<CheckedStill> &checks,
                     bool sealRequired) {
  std::vector<StillReport> reports;
  std::vector<std::vector<uint8_t>> thumbnails;
  for (const CheckedStill &check : checks) {
    reports.push_back(check.report);
    thumbnails.push_back(check.thumbnail);
  }
  if (!options.csv.empty()) {
    const std::string table = CsvTable(reports);
    WriteFileBytes(options.csv, std::vector<uint8_t>(table.begin(), table.end()));
  }
  if (!options.report.empty()) {
    const std::string page = HtmlReport(reports, thumbnails, sealRequired);
    WriteFileBytes(options.report, std::vector<uint8_t>(page.begin(), page.end()));
  }
}

}  // namespace

int RunVerify(const std::vector<std::string> &arguments, const std::string &defaultLogo) {
  if (AsksForHelp(arguments)) {
    std::fputs(kVerifyHelp, stdout);
    return kExitOk;
  }
  VerifyOptions options = ParseVerify(arguments, defaultLogo);
  const size_t count = options.files.size();
  // The folder is made before any worker starts, because the workers write their maps into it. One
  // that already exists is no error.
  if (!options.mapDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.mapDir, error);
    if (error) throw UsageError(options.mapDir + ": " + error.message());
  }
  // All modules start before any still is looked at, so an unusable logo
  // stops the command at once.
  std::vector<std::unique_ptr<ToolModule>> modules;
  const TrustFiles trust = ReadTrustFiles(options.trusted);
  std::vector<uint8_t> trusted;
  // The keys are laid end to end, as SetTrustedKeys takes one block and a count: three keys give
  // three times kSealPublicKeyBytes bytes and a trustedCount of 3.
  for (const SealPublicKey &key : trust.keys) {
    trusted.insert(trusted.end(), key.begin(), key.end());
  }
  const int trustedCount = static_cast<int>(trusted.size() / quarn::kSealPublicKeyBytes);
  // Taken from the option and not from the keys, since a --trust file with only root certificates
  // leaves trusted empty and must still set the policy.
  const bool trustRequired = !options.trusted.empty();
  // More modules than stills would be started for nothing: -j 8 with 3 files makes 3. The lower
  // bound keeps one module even for an empty list, so the logo is still tried.
  const size_t moduleCount =
      std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(options.workers), count));
  while (modules.size() < moduleCount) {
    modules.push_back(std::make_unique<ToolModule>(options.logo));
    quarn::SealKeys &keys = (**modules.back()).Seal;
    if (!quarn::SetTrustedKeys(keys, trusted.data(), trustedCount)) {
      throw ToolError("out of memory for the trusted keys", kExitFailed);
    }
    // An empty PEM text is skipped, so trusting keys alone does not count as certificates that
    // cannot be read.
    if (!trust.rootsPem.empty() && !quarn::SetTrustAnchors(keys.anchors, trust.rootsPem.c_str())) {
      throw UsageError("--trust: the root certificates cannot be read, or are more than " +
                       std::to_string(quarn::kMaxTrustAnchors));
    }
    // Whatever --trust names, an intact still passes only when it is sealed
    // by it, and its verdict says so.
    keys.trustPolicy = trustRequired;
  }
  // The order of these declarations matters. Workers comes last and is thus destroyed first, which
  // joins the threads while the modules, checks, next and work they use still exist.
  OrderedChecks checks(count);
  std::atomic<size_t> next{0};
  const CheckWork work{options, checks, next};
  Workers workers(next, count);
  for (auto &module : modules) {
    try {
      // std::thread copies its arguments, so the module and the work are passed by reference
      // wrappers.
      workers.threads.emplace_back(CheckFiles, std::ref(**module), std::cref(work));
    } catch (const std::system_error &) {
      break;  // the system gives no more threads: go on with those there are
    }
  }
  // If not even one thread could start, the main thread checks the whole list here, and each Wait
  // below returns at once.
  if (workers.threads.empty()) CheckFiles(**modules.front(), work);

  const bool keepAll = !options.report.empty() || !options.csv.empty();
  // The progress line is rewritten in place with control codes, which would litter a log file, so
  // it needs a terminal.
  const bool progress = !options.quiet && count >= kProgressFromFiles &&
                        quarn::PlatformIsTerminal(stderr);
  std::vector<CheckedStill> kept;
  BatchCounts counts;
  int status = kExitOk;
  for (size_t i = 0; i < count; ++i) {
    size_t finished = 0;
    // Goes by index, so the lines follow the order of the files even when later stills finish
    // first. finished may therefore be ahead of i: still 0 can be slow while 5 others are done.
    CheckedStill &check = checks.Wait(i, finished);
    const StillReport &report = check.report;
    // Returns to the start of the line and erases it, so that the still's own lines do not run
    // into the progress text.
    if (progress) std::fputs("\r\033[K", stderr);
    if (!options.quiet) {
      // The codec's words about a still stand just before its own line.
      for (const std::string &notice : report.notices) {
        std::fprintf(stderr, "%s: %s\n", report.file.c_str(), notice.c_str());
      }
      std::puts((options.json ? JsonLine(report) : VerdictLine(report)).c_str());
      // Flushed per still, so a reader on a pipe gets each verdict as soon as it is ready and not
      // when the buffer fills.
      std::fflush(stdout);
    }
    if (!check.outputError.empty()) {
      std::fprintf(stderr, "quarnmark: %s\n", check.outputError.c_str());
      status = std::max(status, kExitFailed);
    }
    if (progress) std::fprintf(stderr, "checked %zu of %zu", finished, count);
    CountReport(report, counts);
    status = std::max(status, ExitStatusFor(report));
    if (count == 1) ShowLogo(options, report);
    // ParseVerify allows --map with a single still only, so this picture is not written over by a
    // later one.
    if (!options.map.empty()) status = std::max(status, ShowMap(options, report));
    if (keepAll) {
      // report refers into check, which is emptied here or in the other branch, so uses of report
      // must come before this point.
      kept.push_back(std::move(check));
    } else {
      // Frees the still's map, bytes and notices once its lines are out, so that they do not pile
      // up over a long batch.
      check = CheckedStill{};
    }
  }
  if (progress) std::fputs("\r\033[K", stderr);
  if (!options.quiet && IsBatch(options)) {
    std::fprintf(stderr, "%s\n", SummaryLine(counts, trustRequired).c_str());
  }
  // Comes after the loop because the table and the page need the whole batch, kept in file order.
  WriteBatchFiles(options, kept, trustRequired);
  return status;
}

}  // namespace quarnmark
