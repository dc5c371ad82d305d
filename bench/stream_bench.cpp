// The tool on video: 1920x1080 YUY2 frames from a pipe saved as JPEG stills
// by 1, 4 and 8 workers (frames a second), and one frame read from a file
// and saved as `quarnmark embed` does, next to the engine's save of the same
// frame already in memory. scripts/bench-streams.sh runs it and writes its
// section of BENCHMARKS.md.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench_frames.h"
#include "file_bytes.h"
#include "frame_stream.h"
#include "platform/program_platform.h"
#include "still_save.h"
#include "tool_logo.h"

namespace quarn::bench {

namespace {

constexpr FrameSize kVideo{1920, 1080};
constexpr int kQuality = 75;
// Frames a stream run saves: enough that starting and draining the workers
// is a small part of it.
constexpr int kStreamFrames = 64;
constexpr int kWorkerCounts[] = {1, 4, 8};

std::string LogoPath() { return quarnmark::DefaultLogoPath(QUARNMARK_PATH); }

// Writes the frame count times into a pipe from a thread of its own, as
// a capture program would, and gives the reading end.
class FramePipe {
 public:
  FramePipe(const std::vector<uint8_t> &frame, int count) {
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    reader_ = fdopen(ends[0], "rb");
    writer_ = std::thread([&frame, count, fd = ends[1]] {
      for (int i = 0; i < count; ++i) {
        for (size_t at = 0; at < frame.size();) {
          const ssize_t put = write(fd, frame.data() + at, frame.size() - at);
          if (put <= 0) break;
          at += static_cast<size_t>(put);
        }
      }
      close(fd);
    });
  }
  ~FramePipe() {
    writer_.join();
    std::fclose(reader_);
  }
  std::FILE *reader() const { return reader_; }

 private:
  std::FILE *reader_ = nullptr;
  std::thread writer_;
};

void RegisterStreams() {
  for (int workers : kWorkerCounts) {
    Register("stream", "workers" + std::to_string(workers), kVideo.name() + "/q75",
             kVideo.pixels() * kStreamFrames, [workers](benchmark::State &state) {
               std::vector<std::unique_ptr<quarnmark::ToolModule>> modules;
               std::vector<WatermarkModule *> engines;
               for (int i = 0; i < workers; ++i) {
                 modules.push_back(std::make_unique<quarnmark::ToolModule>(LogoPath()));
                 engines.push_back(&**modules.back());
               }
               quarnmark::FrameStream stream;
               stream.width = kVideo.width;
               stream.height = kVideo.height;
               stream.quality = kQuality;
               const quarnmark::StillNamePattern pattern(MemoryFolder() + "/stream-%03d.jpg");
               int64_t read = 0;
               for (auto _ : state) {
                 FramePipe pipe(PhotoYuy2(kVideo), kStreamFrames);
                 if (quarnmark::SaveFrameStream(pipe.reader(), stream, pattern, engines, read) !=
                     kStreamFrames) {
                   state.SkipWithError("not every frame was saved");
                 }
               }
             });
  }
}

// What bounds a stream besides the workers: the pipe alone (frames read
// and dropped), and the same saves from memory by as many threads with no
// pipe at all.
void RegisterStreamBounds() {
  Register("stream", "pipe-only", kVideo.name() + "/q75", kVideo.pixels() * kStreamFrames,
           [](benchmark::State &state) {
             std::vector<uint8_t> frame(PhotoYuy2(kVideo).size());
             for (auto _ : state) {
               FramePipe pipe(PhotoYuy2(kVideo), kStreamFrames);
               quarn::PlatformWidenInputPipe(pipe.reader(), size_t{1} << 20);  // as a stream does
               while (std::fread(frame.data(), 1, frame.size(), pipe.reader()) == frame.size()) {
               }
             }
           });
  for (int workers : kWorkerCounts) {
    Register("stream", "memory" + std::to_string(workers), kVideo.name() + "/q75",
             kVideo.pixels() * kStreamFrames, [workers](benchmark::State &state) {
               std::vector<std::unique_ptr<quarnmark::ToolModule>> modules;
               for (int i = 0; i < workers; ++i) {
                 modules.push_back(std::make_unique<quarnmark::ToolModule>(LogoPath()));
               }
               const FrameLayout layout{kVideo.width, kVideo.height, PixelFormat::Yuy2,
                                        RowOrder::TopFirst};
               for (auto _ : state) {
                 std::vector<std::thread> threads;
                 for (int i = 0; i < workers; ++i) {
                   threads.emplace_back([&, i] {
                     for (int n = i; n < kStreamFrames; n += workers) {
                       quarnmark::SaveStill(**modules[static_cast<size_t>(i)],
                                            PhotoYuy2(kVideo).data(), layout, StillFormat::Jpeg,
                                            kQuality,
                                            MemoryFolder() + "/memory-" + std::to_string(n) + ".jpg");
                     }
                   });
                 }
                 for (std::thread &thread : threads) thread.join();
               }
             });
  }
}

void RegisterOneFrame() {
  const std::string raw = MemoryFolder() + "/frame.yuy2";
  const std::string still = MemoryFolder() + "/frame.jpg";
  const FrameLayout layout{kVideo.width, kVideo.height, PixelFormat::Yuy2, RowOrder::TopFirst};
  // The engine's save of a frame it is handed in memory: the library call.
  Register("tool_embed", "library", kVideo.name() + "/q75", kVideo.pixels(),
           [=](benchmark::State &state) {
             quarnmark::ToolModule module(LogoPath());
             for (auto _ : state) {
               quarnmark::SaveStill(*module, PhotoYuy2(kVideo).data(), layout,
                                    StillFormat::Jpeg, kQuality, still);
             }
           });
  // The tool's own path in its process: the file read, then the same save.
  Register("tool_embed", "read+save", kVideo.name() + "/q75", kVideo.pixels(),
           [=](benchmark::State &state) {
             quarnmark::WriteFileBytes(raw, PhotoYuy2(kVideo));
             quarnmark::ToolModule module(LogoPath());
             for (auto _ : state) {
               const std::vector<uint8_t> frame = quarnmark::ReadFileBytes(raw);
               quarnmark::SaveStill(*module, frame.data(), layout, StillFormat::Jpeg, kQuality,
                                    still);
             }
           });
  // The whole command as a shell runs it: start, logo, read, save, exit.
  Register("tool_embed", "command", kVideo.name() + "/q75", kVideo.pixels(),
           [=](benchmark::State &state) {
             quarnmark::WriteFileBytes(raw, PhotoYuy2(kVideo));
             const std::string command = std::string("'") + QUARNMARK_PATH +
                                         "' embed --raw yuy2 --size " + kVideo.name() + " '" +
                                         raw + "' '" + still + "'";
             for (auto _ : state) {
               if (std::system(command.c_str()) != 0) state.SkipWithError("quarnmark failed");
             }
           });
}

}  // namespace

}  // namespace quarn::bench

int main(int argc, char **argv) {
  quarn::bench::RegisterStreams();
  quarn::bench::RegisterStreamBounds();
  quarn::bench::RegisterOneFrame();
  return quarn::bench::RunRegisteredBenchmarks(argc, argv);
}
