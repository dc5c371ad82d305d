#include "frame_stream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "command_line.h"
#include "platform/program_platform.h"
#include "seal/bmp_seal.h"
#include "seal/manifest_check.h"
#include "still_save.h"
#include "tool_error.h"

namespace quarnmark {

namespace {

namespace fs = std::filesystem;

// The largest pipe buffer asked for: what Linux gives an unprivileged
// process by default.
constexpr size_t kWidestPipe = size_t{1} << 20;

struct FrameJob {
  size_t order = 0;  // the job's place among the kept frames
  int64_t number = 0;
  std::vector<uint8_t> bytes;
};

// A saved still waiting in its private name for those before it.
struct SavedStill {
  int64_t number = 0;
  std::string privateName;
  std::string error;  // empty when saved
};

// The reader hands frames to the workers through a queue of bounded depth:
// a buffer is taken from the pool before a frame is read into it and given
// back once its still is saved, so memory stays at a few frames however
// long the stream. Saved stills are renamed into place in order.
class FramePipeline {
 public:
  FramePipeline(const StillNamePattern &pattern, bool bmp, bool withSealFile, size_t buffers,
                size_t frameBytes)
      : pattern_(pattern), bmp_(bmp), withSealFile_(withSealFile) {
    for (size_t i = 0; i < buffers; ++i) free_.emplace_back(frameBytes);
  }

  // The reader's side. A buffer to read into; false once the pipeline stops.
  bool TakeBuffer(std::vector<uint8_t> &buffer) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
    if (stopping_) return false;
    buffer = std::move(free_.back());
    free_.pop_back();
    return true;
  }

  void Push(FrameJob job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    changed_.notify_all();
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // A worker's side. The next frame; false when there is none to come.
  bool Pop(FrameJob &job) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || closed_ || !jobs_.empty(); });
    if (stopping_ || jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
    return true;
  }

  void Finish(size_t order, SavedStill saved, std::vector<uint8_t> buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(buffer));
    waiting_[order] = std::move(saved);
    for (auto next = waiting_.find(committed_); next != waiting_.end();
         next = waiting_.find(committed_)) {
      Commit(next->second);
      waiting_.erase(next);
      ++committed_;
    }
    changed_.notify_all();
  }

  // After the workers are done: the first failure in stream order, if any.
  const std::string &Failure() const { return failure_; }
  size_t Saved() const { return saved_; }

 private:
  // Called in stream order, under the lock.
  void Commit(const SavedStill &still) {
    if (!stopping_ && still.error.empty()) {
      const std::string name = pattern_.NameOf(still.number);
      std::error_code error;
      // As the library saves a BMP still with its sidecar: no sidecar of an
      // earlier still stays beside this one, and the seal file follows the
      // still, so that a stop between them leaves a still without one,
      // never a still beside another's.
      if (bmp_) {
        for (const std::string &sidecar :
             {quarn::ManifestSidecarPath(name.c_str()), quarn::BmpSealPath(name.c_str())}) {
          if (!error) fs::remove(sidecar, error);
        }
      }
      if (!error) fs::rename(still.privateName, name, error);
      if (!error && withSealFile_) {
        fs::rename(still.privateName + ".seal", name + ".seal", error);
      }
      if (!error) {
        ++saved_;
        return;
      }
      failure_ = name + ": cannot be put in place (" + error.message() + ")";
    } else if (!stopping_) {
      failure_ = still.error;
    }
    stopping_ = true;
    std::error_code ignored;
    fs::remove(still.privateName, ignored);
    if (withSealFile_) fs::remove(still.privateName + ".seal", ignored);
  }

  const StillNamePattern &pattern_;
  const bool bmp_;
  const bool withSealFile_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> free_;
  std::deque<FrameJob> jobs_;
  std::map<size_t, SavedStill> waiting_;
  size_t committed_ = 0;
  size_t saved_ = 0;
  bool closed_ = false;
  bool stopping_ = false;
  std::string failure_;
};

// A name beside the still's own, hidden, that no other frame's can be.
std::string PrivateNameOf(const std::string &name) {
  const fs::path path(name);
  // Built by appending: GCC 12 warns falsely on "." + a temporary string.
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += ".part";
  return (path.parent_path() / hidden).string();
}

void SaveFrames(quarn::WatermarkModule &module, const FrameStream &stream,
                const StillNamePattern &pattern, FramePipeline &pipeline) {
  FrameJob job;
  while (pipeline.Pop(job)) {
    SavedStill saved{job.number, PrivateNameOf(pattern.NameOf(job.number)), {}};
    try {
      // The buffer goes back to the pool as it came, whichever way it is read.
      quarn::FrameLayout layout =
          RawFrameLayout(stream.kind, stream.width, stream.height, stream.rows);
      const uint8_t *pixels = job.bytes.data();
      std::vector<uint8_t> converted;
      if (stream.kind == RawKind::Yuy2 && stream.matrix.has_value()) {
        converted = ConvertYuy2WithMatrix(pixels, stream.width, stream.height, *stream.matrix);
        pixels = converted.data();
        layout.pixels = quarn::PixelFormat::Bgr24;
      }
      SaveStill(module, pixels, layout, stream.still, stream.quality, saved.privateName);
    } catch (const ToolError &error) {
      // The message names the private file; the user knows the still's name.
      std::string message = error.what();
      if (message.rfind(saved.privateName, 0) == 0) {
        message.replace(0, saved.privateName.size(), pattern.NameOf(job.number));
      }
      saved.error = message;
    } catch (const std::bad_alloc &) {
      saved.error = pattern.NameOf(job.number) + ": out of memory";
    } catch (const std::exception &error) {
      saved.error = pattern.NameOf(job.number) + ": " + error.what();
    }
    pipeline.Finish(job.order, std::move(saved), std::move(job.bytes));
  }
}

// Reads one frame; false at the stream's end. A frame cut short throws.
bool ReadFrame(std::FILE *input, int64_t number, std::vector<uint8_t> &buffer) {
  const size_t got = std::fread(buffer.data(), 1, buffer.size(), input);
  if (got == buffer.size()) return true;
  if (std::ferror(input)) {
    throw UsageError("standard input: frame " + std::to_string(number) +
                     " cannot be read (" + std::strerror(errno) + ")");
  }
  if (got == 0) return false;
  throw UsageError("standard input: frame " + std::to_string(number) + " is short: " +
                   std::to_string(got) + " of " + std::to_string(buffer.size()) +
                   " bytes (the stream ended inside it)");
}

// Reads the stream and hands the kept frames to the workers in order,
// until its end, the selection's last frame, or a failed save; returns how
// many frames were read. A frame cut short throws.
int64_t ReadFrames(std::FILE *input, const FrameSelection &selection, size_t frameBytes,
                   FramePipeline &pipeline) {
  std::vector<uint8_t> skipped;
  size_t order = 0;
  int64_t read = 0;
  for (int64_t number = 0; number <= selection.last; ++number) {
    const bool kept = selection.Keeps(number);
    std::vector<uint8_t> buffer;
    if (kept) {
      if (!pipeline.TakeBuffer(buffer)) break;  // a save failed
    } else {
      skipped.resize(frameBytes);
      buffer.swap(skipped);
    }
    if (!ReadFrame(input, number, buffer)) break;
    ++read;
    if (kept) {
      pipeline.Push({order++, number, std::move(buffer)});
    } else {
      skipped.swap(buffer);
    }
  }
  return read;
}

}  // namespace

StillNamePattern::StillNamePattern(const std::string &pattern) {
  int numbers = 0;
  std::string *part = &before_;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *part += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    size_t at = i + 1;
    zeroPadded_ = at < pattern.size() && pattern[at] == '0';
    if (zeroPadded_) ++at;
    std::string digits;
    while (at < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[at]))) {
      digits += pattern[at++];
    }
    if (at >= pattern.size() || pattern[at] != 'd' || digits.size() > 2) {
      throw UsageError(pattern + ": a frame number is %d, %5d or %05d");
    }
    width_ = digits.empty() ? 0 : std::stoi(digits);
    ++numbers;
    part = &after_;
    i = at;
  }
  if (numbers != 1) throw UsageError(pattern + ": the name needs one frame number such as %05d");
}

std::string StillNamePattern::NameOf(int64_t number) const {
  std::string digits = std::to_string(number);
  if (digits.size() < static_cast<size_t>(width_)) {
    digits.insert(0, static_cast<size_t>(width_) - digits.size(), zeroPadded_ ? '0' : ' ');
  }
  return before_ + digits + after_;
}

bool StillNamePattern::LooksLikePattern(const std::string &text) {
  return text.find('%') != std::string::npos;
}

FrameSelection ParseFrameRange(const std::string &text) {
  constexpr int kLargestFrame = INT32_MAX;
  FrameSelection selection;
  const size_t dash = text.find('-');
  selection.first = ParseNumber(text.substr(0, dash), 0, kLargestFrame, "the first of --frames");
  if (dash == std::string::npos) {
    selection.last = selection.first;
  } else if (dash + 1 < text.size()) {
    selection.last = ParseNumber(text.substr(dash + 1), static_cast<int>(selection.first),
                                 kLargestFrame, "the last of --frames");
  }
  return selection;
}

size_t FrameBytes(RawKind kind, int width, int height) {
  return static_cast<size_t>(width) * height * (kind == RawKind::Bgr24 ? 3 : 2);
}

quarn::FrameLayout RawFrameLayout(RawKind kind, int width, int height, quarn::RowOrder rows) {
  return {width, height,
          kind == RawKind::Yuy2 ? quarn::PixelFormat::Yuy2 : quarn::PixelFormat::Bgr24, rows};
}

EngineFrame ToEngineFrame(std::vector<uint8_t> bytes, RawKind kind, int width, int height,
                          quarn::RowOrder rows, const std::optional<Yuy2Matrix> &matrix) {
  if (kind == RawKind::Yuy2 && matrix.has_value()) {
    return {ConvertYuy2WithMatrix(bytes.data(), width, height, *matrix),
            {width, height, quarn::PixelFormat::Bgr24, rows}};
  }
  return {std::move(bytes), RawFrameLayout(kind, width, height, rows)};
}

size_t SaveFrameStream(std::FILE *input, const FrameStream &stream,
                       const StillNamePattern &pattern,
                       const std::vector<quarn::WatermarkModule *> &modules,
                       int64_t &framesRead) {
  quarn::PlatformBinaryStandardInput();
  const size_t frameBytes = FrameBytes(stream.kind, stream.width, stream.height);
  quarn::PlatformWidenInputPipe(input, std::min<size_t>(frameBytes, kWidestPipe));
  // Two frames a worker: one being saved, one read ahead.
  const bool bmp = stream.still == quarn::StillFormat::Bmp;
  FramePipeline pipeline(pattern, bmp, stream.sealed && bmp, 2 * modules.size(), frameBytes);
  std::vector<std::thread> workers;
  for (quarn::WatermarkModule *module : modules) {
    try {
      workers.emplace_back(SaveFrames, std::ref(*module), std::cref(stream), std::cref(pattern),
                           std::ref(pipeline));
    } catch (const std::system_error &) {
      break;  // the system gives no more threads: go on with those there are
    }
  }
  if (workers.empty()) throw ToolError("no worker thread can be started", kExitFailed);

  // The workers are told the stream is over and joined however the
  // reading ends, also when it throws.
  struct WorkersJoined {
    FramePipeline &pipeline;
    std::vector<std::thread> &workers;
    ~WorkersJoined() {
      pipeline.Close();
      for (std::thread &worker : workers) worker.join();
    }
  };
  std::string inputFailure;
  {
    WorkersJoined joined{pipeline, workers};
    try {
      framesRead = ReadFrames(input, stream.selection, frameBytes, pipeline);
    } catch (const ToolError &error) {
      inputFailure = error.what();
    }
  }
  // A failed save stops the stream before the input's end can be known.
  if (!pipeline.Failure().empty()) throw ToolError(pipeline.Failure(), kExitFailed);
  if (!inputFailure.empty()) throw UsageError(inputFailure);
  return pipeline.Saved();
}

}  // namespace quarnmark
