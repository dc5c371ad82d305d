// The 4:2:2 conversion against libyuv and memcpy; the BMP marking and
// voting passes against memcpy of the same bytes.
#include <libyuv/convert_argb.h>

#include <cstring>

#include "bench_frames.h"
#include "bmp/bmp_extract.h"
#include "bmp/bmp_marking.h"
#include "codec_bench.h"
#include "frame/yuy2_convert.h"

namespace quarn::bench {

namespace {

void Memcpy(benchmark::State &state, size_t bytes) {
  // Filling both buffers here touches their memory before the loop starts, so first-use page
  // faults stay out of the timing.
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    // Makes the compiler assume that memory is read here, so that the copied bytes count as used.
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterPixelBenchmarks() {
  for (FrameSize size : kFrameSizes) {
    // The largest frame, 3840x2160, gives 24883200 bytes, which fits the int32_t that the marking
    // call below takes.
    const size_t bgrBytes = static_cast<size_t>(size.pixels()) * 3;
    const std::string caseName = size.name();
    Register("yuy2", "ours", caseName, size.pixels(), [size, bgrBytes](benchmark::State &state) {
      const std::vector<uint8_t> &source = PhotoYuy2(size);
      std::vector<uint8_t> bgr(bgrBytes);
      for (auto _ : state) {
        ConvertYuy2ToBgr(source.data(), bgr.data(), size.width, size.height);
        benchmark::ClobberMemory();
      }
    });
    Register("yuy2", "portable", caseName, size.pixels(), [size, bgrBytes](benchmark::State &state) {
      const std::vector<uint8_t> &source = PhotoYuy2(size);
      std::vector<uint8_t> bgr(bgrBytes);
      for (auto _ : state) {
        // Passes the whole frame as a single row. This works because neither buffer has padding
        // between rows: source and target hold exactly 2 and 3 bytes per pixel throughout.
        Yuy2ToBgrRow_C(source.data(), bgr.data(), static_cast<int>(size.pixels()));
        benchmark::ClobberMemory();
      }
    });
    Register("yuy2", "libyuv", caseName, size.pixels(), [size](benchmark::State &state) {
      const std::vector<uint8_t> &source = PhotoYuy2(size);
      std::vector<uint8_t> argb(static_cast<size_t>(size.pixels()) * 4);
      for (auto _ : state) {
        // Strides are in bytes: a width of 720 gives 1440 in and 2880 out. The output has 4 bytes
        // per pixel, a third more than the B, G, R cases write.
        libyuv::YUY2ToARGB(source.data(), size.width * 2, argb.data(), size.width * 4,
                           size.width, size.height);
        benchmark::ClobberMemory();
      }
    });
    // Copies as many bytes as the conversion writes, not the smaller 4:2:2 input it reads.
    Register("yuy2", "memcpy", caseName, size.pixels(),
             [bgrBytes](benchmark::State &state) { Memcpy(state, bgrBytes); });

    Register("bmp_mark", "ours", caseName, size.pixels(), [size, bgrBytes](benchmark::State &state) {
      // A copy, because marking works in place and the cached frame is shared with other
      // benchmarks. From the second iteration on, the input is already marked.
      std::vector<uint8_t> pixels = PhotoFrame(size);
      for (auto _ : state) {
        MarkBmpPixels(pixels.data(), static_cast<int32_t>(bgrBytes), BenchLogoBits().data());
        benchmark::ClobberMemory();
      }
    });
    Register("bmp_mark", "memcpy", caseName, size.pixels(),
             [bgrBytes](benchmark::State &state) { Memcpy(state, bgrBytes); });
    Register("bmp_vote", "ours", caseName, size.pixels(), [size, bgrBytes](benchmark::State &state) {
      std::vector<uint8_t> pixels = PhotoFrame(size);
      // Marked once before the loop, so that the vote has a logo to find.
      MarkBmpPixels(pixels.data(), static_cast<int32_t>(bgrBytes), BenchLogoBits().data());
      WatermarkModule module;
      for (auto _ : state) {
        benchmark::DoNotOptimize(VerifyBmpPixels(module, pixels.data(), static_cast<int64_t>(bgrBytes)));
      }
      // One more check outside the timing confirms that the loop ran on pixels that still read
      // back intact.
      if (VerifyBmpPixels(module, pixels.data(), static_cast<int64_t>(bgrBytes)).tamper != 0) {
        state.SkipWithError("the marked pixels did not read back intact");
      }
    });
    Register("bmp_vote", "memcpy", caseName, size.pixels(),
             [bgrBytes](benchmark::State &state) { Memcpy(state, bgrBytes); });
  }
}

}  // namespace quarn::bench
