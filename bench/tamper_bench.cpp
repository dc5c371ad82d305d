// What the tamper map adds to a check: the check with its map against the
// check alone, on an intact still and on one saved again whole at its
// quality, where carriers changed all over the picture.
#include <cstring>

#include "bench_frames.h"
#include "bmp/bmp_extract.h"
#include "bmp/bmp_marking.h"
#include "codec_bench.h"
#include "jpeg/jpeg_decoder.h"
#include "module/watermark_module.h"
#include "plain_jpeg.h"
#include "tamper/bmp_tamper_map.h"
#include "tamper/jpeg_tamper_map.h"

namespace quarn::bench {

namespace {

// A grid for the frame, reused from call to call.
struct Grid {
  // The map points into this vector's storage, so the vector must not be resized after
  // construction. A copied Grid would still point at the original's cells, which is why each
  // benchmark builds its own in place.
  std::vector<TamperCell> cells;
  TamperMap map;
  explicit Grid(FrameSize size) {
    int32_t columns = 0, rows = 0;
    TamperGridSize(size.width, size.height, columns, rows);
    // The pointer is taken only after this resize, which allocates the storage it refers to. The
    // cast makes the multiplication happen in size_t.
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
            // A null log asks for the check alone. With a log, the decoder must run first, because
            // the mapping on the next line works from what this call recorded.
            benchmark::DoNotOptimize(
                DecodeWatermarkedJpeg(stream.data, n, bits, nullptr, mapped ? &log : nullptr));
            if (mapped) MapJpegCarriers(log, BenchLogoBits().data(), 0, grid.map);
          }
          // Repeats the decoding and mapping once outside the timing. An untouched stream must
          // give 0 altered cells; otherwise the case is reported as an error.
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
    for (int quality : kQualities) {
      const std::string caseName = size.name() + "/q" + std::to_string(quality);
      for (const bool mapped : {true, false}) {
        Register("map_jpeg_resaved", mapped ? "ours" : "check", caseName, size.pixels(),
                 [size, quality, mapped](benchmark::State &state) {
          ByteBuffer stream;
          const int32_t n = PhotoStream(size, quality, stream);
          std::vector<uint8_t> pixels, resaved;
          // Filled in by the decompression and handed on to the compression, so the second stream
          // is made with the dimensions and colour order the pixels actually have.
          plain::Samples shape{};
          std::string message;
          plain::CompressOptions options;
          options.quality = quality;
          // Compression is tried only if decompression succeeded. Either failure ends as length 0,
          // with message holding the reason from the step that failed.
          const size_t length =
              plain::Decompress(stream.data, static_cast<size_t>(n), {}, pixels, shape, message)
                  ? plain::Compress(pixels.data(), shape, options, resaved, message)
                  : 0;
          // Released before the length is tested, so the early return below has nothing left to
          // free. From here on only the resaved stream is needed.
          ReleaseBytes(stream.data);
          if (length == 0) {
            state.SkipWithError(message.c_str());
            return;
          }
          const auto m = static_cast<int32_t>(length);
          uint8_t bits[1024];
          Grid grid(size);
          CarrierLog log;
          // No intactness test follows this loop, unlike the one above, because the resaved stream
          // is meant to have changed carriers.
          for (auto _ : state) {
            benchmark::DoNotOptimize(
                DecodeWatermarkedJpeg(resaved.data(), m, bits, nullptr, mapped ? &log : nullptr));
            if (mapped) MapJpegCarriers(log, BenchLogoBits().data(), 0, grid.map);
          }
          ReleaseCarrierLog(log);
        });
      }
    }
    const size_t bgrBytes = static_cast<size_t>(size.pixels()) * 3;
    // Registered once per size, outside the quality loops, since BMP pixels are stored without
    // compression.
    for (const bool mapped : {true, false}) {
      Register("map_bmp", mapped ? "ours" : "check", size.name(), size.pixels(),
               [size, bgrBytes, mapped](benchmark::State &state) {
        std::vector<uint8_t> pixels = PhotoFrame(size);
        MarkBmpPixels(pixels.data(), static_cast<int32_t>(bgrBytes), BenchLogoBits().data());
        const auto n = static_cast<int64_t>(bgrBytes);
        WatermarkModule module;
        Grid grid(size);
        // Carries the votes from the check to the map: VerifyBmpPixels is given the table first,
        // and MapBmpPixels then receives the same one, so the order of the two calls matters.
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
