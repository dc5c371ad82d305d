// What the tamper map adds to a check: the check with its map against the
// check alone, on three JPEG stills of the same picture at its quality: as
// it was saved, with a region painted over in place (its blocks rewritten
// and the rest left as they were, as a lossless editor leaves them), and
// saved again whole, where carriers changed all over the picture; and on a
// BMP still.
#include <algorithm>
#include <cstring>

#include "bench_frames.h"
#include "bmp/bmp_extract.h"
#include "bmp/bmp_marking.h"
#include "codec_bench.h"
#include "jpeg/jpeg_decoder.h"
#include "module/watermark_module.h"
#include "plain_jpeg.h"
#include "tamper/bmp_tamper_map.h"
#include "tamper/still_tamper_map.h"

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

enum class JpegEdit { None, PaintedBox, SavedAgain };

// The rectangle of the measurements of the map's quality, 150 x 110 pixels,
// a third of the way into the picture: its blocks get new coefficients with
// as many carriers as a textured block has.
void PaintBox(FrameSize size, int component, int row, int column, JCOEF *block) {
  const int side = component == 0 ? 8 : 16;  // 4:2:0
  const int x = column * side, y = row * side;
  const int left = size.width / 3, top = size.height / 3;
  if (x + side <= left || x >= left + 150 || y + side <= top || y >= top + 110) return;
  uint32_t state = static_cast<uint32_t>(row * 7919 + column * 104729 + component);
  std::fill(block + 1, block + 64, JCOEF{0});
  for (int k = 1; k < 64; k += 3) {
    state = state * 1103515245u + 12345u;
    const int magnitude = 4 + static_cast<int>((state >> 16) % 24);
    block[k] = static_cast<JCOEF>((state >> 31) != 0 ? magnitude : -magnitude);
  }
}

// The still the case measures, or empty with message set.
std::vector<uint8_t> JpegStill(FrameSize size, int quality, JpegEdit edit, std::string &message) {
  ByteBuffer stream;
  const int32_t n = PhotoStream(size, quality, stream);
  std::vector<uint8_t> still(stream.data, stream.data + std::max(n, 0));
  ReleaseBytes(stream.data);
  std::vector<uint8_t> out;
  if (edit == JpegEdit::PaintedBox) {
    const plain::BlockEdit paint = [size](int component, int row, int column, JCOEF *block) {
      PaintBox(size, component, row, column, block);
    };
    if (!plain::WriteCoefficientsAgain(still.data(), still.size(), &paint, {}, out, message)) {
      return {};
    }
    return out;
  }
  if (edit == JpegEdit::SavedAgain) {
    std::vector<uint8_t> pixels;
    plain::Samples shape{};
    plain::CompressOptions options;
    options.quality = quality;
    const size_t length =
        plain::Decompress(still.data(), still.size(), {}, pixels, shape, message)
            ? plain::Compress(pixels.data(), shape, options, out, message)
            : 0;
    out.resize(length);
    return out;
  }
  return still;
}

// The decode with its carrier log and the map made from it, as the
// detailed verdict makes them (within the map's memory), against the
// decode alone.
void RegisterJpegMap(const std::string &group, FrameSize size, int quality, JpegEdit edit) {
  const std::string caseName = size.name() + "/q" + std::to_string(quality);
  for (const bool mapped : {true, false}) {
    Register(group, mapped ? "ours" : "check", caseName, size.pixels(),
             [size, quality, edit, mapped](benchmark::State &state) {
      std::string message;
      const std::vector<uint8_t> still = JpegStill(size, quality, edit, message);
      if (still.empty()) {
        state.SkipWithError(message.c_str());
        return;
      }
      const auto n = static_cast<int32_t>(still.size());
      uint8_t bits[1024];
      // Their room kept from call to call, as the module keeps them.
      TamperGrid grid;
      CarrierLog log;
      for (auto _ : state) {
        benchmark::DoNotOptimize(
            DecodeWatermarkedJpeg(still.data(), n, bits, nullptr, mapped ? &log : nullptr));
        if (mapped) MapJpegStill(log, BenchLogoBits().data(), 0, kMapMemoryBound, grid);
      }
      // What the map must have found, so that the case measures that work.
      const bool found = grid.map.columns > 0 &&
                         (edit == JpegEdit::None       ? CountAlteredCells(grid.map) == 0
                          : edit == JpegEdit::PaintedBox ? CountAlteredCells(grid.map) > 0
                                                         : true);
      if (mapped && !found) state.SkipWithError("the map did not find what the still is");
      ReleaseCarrierLog(log);
      ReleaseTamperGrid(grid);
    });
  }
}

}  // namespace

void RegisterTamperBenchmarks() {
  for (FrameSize size : kFrameSizes) {
    for (int quality : kQualities) RegisterJpegMap("map_jpeg", size, quality, JpegEdit::None);
    for (int quality : kQualities) {
      RegisterJpegMap("map_jpeg_edited", size, quality, JpegEdit::PaintedBox);
    }
    for (int quality : kQualities) {
      RegisterJpegMap("map_jpeg_resaved", size, quality, JpegEdit::SavedAgain);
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
