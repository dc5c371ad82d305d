// The JPEG save on the worker threads against the same save on the
// caller's thread alone, in the same run on the same frames.
#include <string>

#include "bench_frames.h"
#include "codec_bench.h"
#include "jpeg/jpeg_encoder.h"
#include "platform/worker_threads.h"

namespace quarn::bench {

namespace {

constexpr FrameSize kStripedSizes[] = {{1920, 1080}, {3840, 2160}, {7680, 4320}};

// threads as SetWorkerThreads takes it: 1 the serial save, 0 every core.
void EncodeOnThreads(benchmark::State &state, FrameSize size, int quality, int threads) {
  const std::vector<uint8_t> &frame = PhotoFrame(size);
  ByteBuffer output;
  SetWorkerThreads(threads);
  for (auto _ : state) {
    Embedding failure;
    const int32_t n = EncodeWatermarkedJpeg(frame.data(), size.width, size.height,
                                            RowOrder::TopFirst, output, quality,
                                            BenchLogoBits().data(), failure);
    if (n == 0) state.SkipWithError("the encoder failed");
    benchmark::DoNotOptimize(n);
  }
  SetWorkerThreads(1);
  ReleaseBytes(output.data);
}

}  // namespace

void RegisterStripedBenchmarks() {
  for (FrameSize size : kStripedSizes) {
    for (int quality : kQualities) {
      const std::string caseName = size.name() + "/q" + std::to_string(quality);
      Register("striped", "serial", caseName, size.pixels(),
               [size, quality](benchmark::State &state) {
                 EncodeOnThreads(state, size, quality, 1);
               });
      for (int threads : {2, 4, 8, 0}) {
        const std::string group =
            "striped_" + (threads == 0 ? std::string("all") : std::to_string(threads));
        Register(group, "ours", caseName, size.pixels(),
                 [size, quality, threads](benchmark::State &state) {
                   EncodeOnThreads(state, size, quality, threads);
                 });
      }
    }
  }
}

}  // namespace quarn::bench
