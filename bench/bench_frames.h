// The frames every benchmark works on, made here so that no data is
// downloaded, and the registration helper that names the cases.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "module/watermark_module.h"

namespace quarn::bench {

struct FrameSize {
  int width, height;
  int64_t pixels() const { return int64_t{width} * height; }
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

inline constexpr FrameSize kFrameSizes[] = {{720, 576}, {1920, 1080}, {3840, 2160}};
inline constexpr int kQualities[] = {75, 95};

// A photo-like B, G, R frame: smooth shading, hard edges and fine grain, so
// that a JPEG of it has the carriers and entropy of a camera picture.
const std::vector<uint8_t> &PhotoFrame(FrameSize size);

// The same picture as packed 4:2:2 (Y0 Cb Y1 Cr).
const std::vector<uint8_t> &PhotoYuy2(FrameSize size);

// The 1024 bits the JPEG and BMP benchmarks embed.
const std::vector<uint8_t> &BenchLogoBits();

// The photo frame of size saved by the library's encoder at quality into
// stream (which the caller releases); returns the stream's length.
int32_t PhotoStream(FrameSize size, int quality, ByteBuffer &stream);

// Registers "group/variant/case" with the time per iteration in
// microseconds and the pixels as items, so that every ratio and every
// nanoseconds-per-pixel figure comes from the same runs.
void Register(const std::string &group, const std::string &variant,
              const std::string &caseName, int64_t pixels,
              std::function<void(benchmark::State &)> body);

// A folder in memory (tmpfs) for the whole-call benchmarks.
std::string MemoryFolder();

// A benchmark program's run once its benchmarks are registered: the fast
// paths at the level QUARN_CPU asks for, the command line's runs, then the
// memory folder removed. Returns the program's exit status.
int RunRegisteredBenchmarks(int argc, char **argv);

}  // namespace quarn::bench
