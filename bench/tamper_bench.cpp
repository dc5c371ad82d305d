// What the tamper map adds to a check of an intact still: the check with
// its map against the check alone.
#include <cstring>

#include "bench_frames.h"
#include "bmp/bmp_extract.h"
#include "bmp/bmp_marking.h"
#include "codec_bench.h"
#include "jpeg/jpeg_decoder.h"
#include "module/watermark_module.h"
#include "tamper/bmp_tamper_map.h"
#include "tamper/jpeg_tamper_map.h"

namespace quarn::bench {

namespace {

// A grid for the frame, reused from call to call.
struct Grid {
  std::vector<TamperCell> cells;
  TamperMap map;
  explicit Grid(FrameSize size) {
    int32_t columns = 0, rows = 0;
    TamperGridSize(size.width, size.height, columns, rows);
    cells.resize(static_cast<size_t>(columns) * rows);
    map.cells = cells.data();
  }
};

}  // namespace

void RegisterTamperBenchmarks() {
  for (FrameSize size : kFrameSizes) {
    for (int quality : kQualities) {
      const std::string caseName = size.name() + "/q" + std::to_string(quality);
      for (const bool mapped : {true, false}) {
        Register("map_jpeg", mapped ? "ours" : "check", caseName, size.pixels(),
                 [size, quality, mapped](benchmark::State &state) {
          ByteBuffer stream;
          const int32_t n = PhotoStream(size, quality, stream);
          uint8_t bits[1024];
          Grid grid(size);
          CarrierLog log;  // its room kept from call to call, as the module keeps its buffers
          for (auto _ : state) {
            benchmark::DoNotOptimize(
                DecodeWatermarkedJpeg(stream.data, n, bits, nullptr, mapped ? &log : nullptr));
            if (mapped) MapJpegCarriers(log, BenchLogoBits().data(), 0, grid.map);
          }
          if (mapped) {
            DecodeWatermarkedJpeg(stream.data, n, bits, nullptr, &log);
            MapJpegCarriers(log, BenchLogoBits().data(), 0, grid.map);
            if (CountAlteredCells(grid.map) != 0) state.SkipWithError("the intact still was marked");
            ReleaseCarrierLog(log);
          }
          ReleaseBytes(stream.data);
        });
      }
    }
    const size_t bgrBytes = static_cast<size_t>(size.pixels()) * 3;
    for (const bool mapped : {true, false}) {
      Register("map_bmp", mapped ? "ours" : "check", size.name(), size.pixels(),
               [size, bgrBytes, mapped](benchmark::State &state) {
        std::vector<uint8_t> pixels = PhotoFrame(size);
        MarkBmpPixels(pixels.data(), static_cast<int32_t>(bgrBytes), BenchLogoBits().data());
        const auto n = static_cast<int64_t>(bgrBytes);
        WatermarkModule module;
        Grid grid(size);
        VoteTable votes;
        for (auto _ : state) {
          benchmark::DoNotOptimize(VerifyBmpPixels(module, pixels.data(), n, mapped ? &votes : nullptr));
          if (mapped) {
            MapBmpPixels(pixels.data(), n, size.width, size.height, BenchLogoBits().data(),
                         grid.map, &votes);
          }
          benchmark::ClobberMemory();
        }
      });
    }
  }
}

}  // namespace quarn::bench
