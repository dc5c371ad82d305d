/*
 * Builds a synthetic picture from sines, a solid block and repeatable grain, derives a 4:2:2 copy
 * from it, and registers and runs the timed cases. Frames are made on first request and kept in
 * function-local caches, so later requests cost only a lookup. Cases must be registered before the
 * run, which deletes the memory folder at its end.
 */
#include "bench_frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "cpu/cpu_features.h"
#include "jpeg/jpeg_encoder.h"

namespace quarn::bench {

namespace {

// Limits v before the cast, which is undefined for a double outside the byte's range. The fraction
// is dropped, so 107.9 gives 107.
uint8_t Clamp(double v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

std::vector<uint8_t> MakePhoto(FrameSize size) {
  std::vector<uint8_t> frame(static_cast<size_t>(size.pixels()) * 3);
  uint32_t grain = 12345;
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const double u = static_cast<double>(x) / size.width;
      const double v = static_cast<double>(y) / size.height;
      // Sky-to-ground shading, a few soft blobs and a hard-edged block.
      double light = 60 + 120 * v + 40 * std::sin(9 * u + 4 * v);
      light += 30 * std::cos(23 * u * v + 3 * u);
      const bool inBlock = u > 0.3 && u < 0.55 && v > 0.4 && v < 0.8;
      // Stepped once per pixel from a fixed start, so every run gets the same grain. The first
      // step wraps to 87628868, whose top byte 5 gives noise -3; with light at 90, the first green
      // byte is 87.
      grain = grain * 1664525u + 1013904223u;
      const double noise = static_cast<double>((grain >> 24) % 17) - 8;
      uint8_t *pixel = &frame[(static_cast<size_t>(y) * size.width + x) * 3];
      pixel[0] = Clamp((inBlock ? 200 : light * (0.6 + 0.4 * u)) + noise);
      pixel[1] = Clamp((inBlock ? 40 : light) + noise);
      pixel[2] = Clamp((inBlock ? 70 : light * (1.1 - 0.5 * v)) + noise);
    }
  }
  return frame;
}

std::vector<uint8_t> MakeYuy2(FrameSize size) {
  const std::vector<uint8_t> &bgr = PhotoFrame(size);
  std::vector<uint8_t> frame(static_cast<size_t>(size.pixels()) * 2);
  // Pairs run on across row ends, so the width must be even for both pixels to come from one row.
  for (size_t pair = 0; pair < frame.size() / 4; ++pair) {
    const uint8_t *p = &bgr[pair * 6];
    const double y0 = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
    const double y1 = 0.114 * p[3] + 0.587 * p[4] + 0.299 * p[5];
    // Both pixels share one Cb and one Cr. Two pure blue pixels have luma 29.07, which gives Y 29,
    // Cb 255 and Cr 107.
    const double b = (p[0] + p[3]) / 2.0, r = (p[2] + p[5]) / 2.0;
    const double luma = (y0 + y1) / 2;
    frame[pair * 4] = Clamp(y0);
    frame[pair * 4 + 1] = Clamp(128 + 0.564 * (b - luma));
    frame[pair * 4 + 2] = Clamp(y1);
    frame[pair * 4 + 3] = Clamp(128 + 0.713 * (r - luma));
  }
  return frame;
}

template <typename Make>
const std::vector<uint8_t> &Cached(std::map<int64_t, std::vector<uint8_t>> &cache,
                                   FrameSize size, Make make) {
  const int64_t key = int64_t{size.width} << 32 | size.height;
  auto found = cache.find(key);
  // make runs only on a miss. Map entries stay put when others are added, so references returned
  // earlier remain valid.
  if (found == cache.end()) found = cache.emplace(key, make(size)).first;
  return found->second;
}

}  // namespace

const std::vector<uint8_t> &PhotoFrame(FrameSize size) {
  static std::map<int64_t, std::vector<uint8_t>> cache;
  return Cached(cache, size, MakePhoto);
}

const std::vector<uint8_t> &PhotoYuy2(FrameSize size) {
  static std::map<int64_t, std::vector<uint8_t>> cache;
  return Cached(cache, size, MakeYuy2);
}

const std::vector<uint8_t> &BenchLogoBits() {
  static const std::vector<uint8_t> bits = [] {
    std::vector<uint8_t> b(1024);
    // Treats i as a row and column of a 32x32 square: 33 is (1, 1), XOR 0, a set bit; 35 is (1,
    // 3), XOR 2, a clear one.
    for (int i = 0; i < 1024; ++i) b[i] = ((i / 32) ^ (i % 32)) % 3 == 0 ? 1 : 0;
    return b;
  }();
  return bits;
}

int32_t PhotoStream(FrameSize size, int quality, ByteBuffer &stream) {
  Embedding failure;
  return EncodeWatermarkedJpeg(PhotoFrame(size).data(), size.width, size.height,
                               RowOrder::TopFirst, stream, quality, BenchLogoBits().data(),
                               failure);
}

void Register(const std::string &group, const std::string &variant,
              const std::string &caseName, int64_t pixels,
              std::function<void(benchmark::State &)> body) {
  benchmark::RegisterBenchmark(
      (group + "/" + variant + "/" + caseName).c_str(),
      [pixels, body](benchmark::State &state) {
        body(state);
        // Set after the body because the iteration count is final only once its loop ends: 100
        // passes over 720x576 make 41,472,000 items.
        state.SetItemsProcessed(state.iterations() * pixels);
      })
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
}

std::string MemoryFolder() {
  static const std::string folder = [] {
    std::string path = "/dev/shm/quarn-bench-" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    return path;
  }();
  return folder;
}

int RunRegisteredBenchmarks(int argc, char **argv) {
  ChooseCpuLevel();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(MemoryFolder());
  return 0;
}

}  // namespace quarn::bench
