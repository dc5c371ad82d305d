// quarnmark verify: checks stills and reports, in the order given, whether
// each is intact.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <new>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "command_line.h"
#include "commands.h"
#include "platform/program_platform.h"
#include "report_output.h"
#include "seal/seal_keys.h"
#include "seal_key_files.h"
#include "tamper_picture.h"
#include "still_check.h"
#include "tool_error.h"
#include "tool_logo.h"
#include "verdict/still_verdict.h"

namespace quarnmark {

namespace {

constexpr const char *kVerifyHelp =
    "usage: quarnmark verify [--logo FILE] [--logo-out FILE.png] [--show] [--json]\n"
    "                        [--trust NAME.pub|DIR]... [--map FILE.png] [-j N]\n"
    "                        FILE...\n"
    "\n"
    "Checks each watermarked still (the format is told by the content) and prints\n"
    "one line per file: FILE: intact | altered (REASON) | not watermarked (REASON)\n"
    "| unverifiable (REASON) | error: REASON. Exit status 0 when all are intact,\n"
    "1 when any is not, 2 for a usage error or a file that cannot be read.\n"
    "\n"
    "  --json           one JSON object per line, with the evidence and the logo\n"
    "  --show           draw the logo the votes give (one FILE only); shaded\n"
    "                   cells hold positions no vote decided\n"
    "  --logo-out FILE  write that logo as a PNG (one FILE only)\n"
    "  --trust KEY      trust seals made with the key of KEY (NAME.pub from\n"
    "                   'quarnmark keygen'), or of every .pub file in the folder\n"
    "                   KEY; may be repeated\n"
    "  --map FILE.png   where the still was altered (one FILE only): its picture\n"
    "                   with altered cells of 8x8 pixels tinted red and each\n"
    "                   region outlined, the regions listed after the verdict\n"
    "                   (with --json, the cells and regions as \"map\")\n"
    "  -j N             check N files at once (default: the number of cores)\n"
    "  --logo FILE      the logo the engine starts from (default: the library's)\n";

// A progress line appears only for this many files or more.
constexpr size_t kProgressFromFiles = 10;

struct VerifyOptions {
  std::string logo;
  std::string logoOut;
  std::string map;
  bool show = false;
  bool json = false;
  int workers = 0;
  std::vector<std::string> trusted;
  std::vector<std::string> files;
};

VerifyOptions ParseVerify(const std::vector<std::string> &arguments,
                           const std::string &defaultLogo) {
  VerifyOptions options;
  options.logo = defaultLogo;
  options.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ArgumentReader reader(arguments);
  std::string option;
  while (reader.NextOption(option, options.files)) {
    if (option == "--logo") {
      options.logo = reader.ValueOf(option);
    } else if (option == "--logo-out") {
      options.logoOut = reader.ValueOf(option);
    } else if (option == "--map") {
      options.map = reader.ValueOf(option);
    } else if (option == "--show") {
      options.show = true;
    } else if (option == "--json") {
      options.json = true;
    } else if (option == "--trust") {
      options.trusted.push_back(reader.ValueOf(option));
    } else if (option == "-j") {
      options.workers = ParseNumber(reader.ValueOf(option), 1, 256, "-j");
    } else {
      throw UsageError("verify: unknown option " + option);
    }
  }
  if (options.files.empty()) throw UsageError("verify needs at least one FILE");
  if ((options.show || !options.logoOut.empty() || !options.map.empty()) &&
      options.files.size() != 1) {
    throw UsageError("--show, --logo-out and --map take a single FILE");
  }
  return options;
}

// Reports in the order of the files, whichever worker finishes first.
class OrderedReports {
 public:
  explicit OrderedReports(size_t count) : reports_(count), ready_(count, false) {}

  void Put(size_t index, StillReport report) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_[index] = std::move(report);
    ready_[index] = true;
    ++finished_;
    changed_.notify_all();
  }

  // Waits for report index; also gives how many are finished so far.
  const StillReport &Wait(size_t index, size_t &finished) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_[index]; });
    finished = finished_;
    return reports_[index];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StillReport> reports_;
  std::vector<bool> ready_;
  size_t finished_ = 0;
};

// Each worker has a module of its own: extraction works on module-wide
// state, so two checks must never share one.
void CheckFiles(quarn::WatermarkModule &module, const std::vector<std::string> &files,
                bool withMap, OrderedReports &reports, std::atomic<size_t> &next) {
  for (size_t i = next++; i < files.size(); i = next++) {
    StillReport report;
    try {
      report = CheckStill(module, files[i], withMap);
    } catch (const std::bad_alloc &) {
      report.file = files[i];
      quarn::StartVerdict(report.verdict, QUARN_REASON_OUT_OF_MEMORY);
    }
    reports.Put(i, std::move(report));
  }
}

int ExitStatusFor(const StillReport &report) {
  if (report.verdict.verdict == QUARN_VERDICT_ERROR) return kExitUsage;
  return Accepted(report) ? kExitOk : kExitFailed;
}

void ShowLogo(const VerifyOptions &options, const StillReport &report) {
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

void ShowMap(const VerifyOptions &options, const StillReport &report) {
  if (!report.mapped) {
    std::fprintf(stderr, "quarnmark: %s not written: %s could not be mapped\n",
                 options.map.c_str(), report.file.c_str());
    return;
  }
  if (!options.json) std::fputs(RegionLines(report.map).c_str(), stdout);
  WriteMapPng(options.map, report);
}

}  // namespace

int RunVerify(const std::vector<std::string> &arguments, const std::string &defaultLogo) {
  if (AsksForHelp(arguments)) {
    std::fputs(kVerifyHelp, stdout);
    return kExitOk;
  }
  VerifyOptions options = ParseVerify(arguments, defaultLogo);
  const size_t count = options.files.size();
  // All modules start before any still is looked at, so an unusable logo
  // stops the command at once.
  std::vector<std::unique_ptr<ToolModule>> modules;
  std::vector<uint8_t> trusted;
  for (const SealPublicKey &key : ReadTrustedKeys(options.trusted)) {
    trusted.insert(trusted.end(), key.begin(), key.end());
  }
  const int trustedCount = static_cast<int>(trusted.size() / quarn::kSealPublicKeyBytes);
  while (modules.size() < std::min<size_t>(static_cast<size_t>(options.workers), count)) {
    modules.push_back(std::make_unique<ToolModule>(options.logo));
    if (!quarn::SetTrustedKeys((**modules.back()).Seal, trusted.data(), trustedCount)) {
      throw ToolError("out of memory for the trusted keys", kExitFailed);
    }
  }
  OrderedReports reports(count);
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (auto &module : modules) {
    try {
      workers.emplace_back(CheckFiles, std::ref(**module), std::cref(options.files),
                           !options.map.empty(), std::ref(reports), std::ref(next));
    } catch (const std::system_error &) {
      break;  // the system gives no more threads: go on with those there are
    }
  }
  if (workers.empty()) {
    CheckFiles(**modules.front(), options.files, !options.map.empty(), reports, next);
  }

  const bool progress = count >= kProgressFromFiles && quarn::PlatformIsTerminal(stderr);
  int status = kExitOk;
  for (size_t i = 0; i < count; ++i) {
    size_t finished = 0;
    const StillReport &report = reports.Wait(i, finished);
    if (progress) std::fputs("\r\033[K", stderr);
    std::puts((options.json ? JsonLine(report) : VerdictLine(report)).c_str());
    std::fflush(stdout);
    if (progress) std::fprintf(stderr, "checked %zu of %zu", finished, count);
    status = std::max(status, ExitStatusFor(report));
    if (count == 1) ShowLogo(options, report);
    if (!options.map.empty()) ShowMap(options, report);
  }
  if (progress) std::fputs("\r\033[K", stderr);
  for (std::thread &worker : workers) worker.join();
  return status;
}

}  // namespace quarnmark
