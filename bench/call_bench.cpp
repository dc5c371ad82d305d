// The exported calls to and from a file in a memory-backed folder, against
// the plain codec plus the same file write or read.
#include <cstdio>

#include "QuarnWatermark.h"
#include "bench_frames.h"
#include "codec_bench.h"
#include "api/module_lock.h"

namespace quarn::bench {

namespace {

// Opening with "wb" empties an earlier file, so repeated passes replace the still instead of
// appending to it. If the file can't be opened, nothing is written.
void WriteWhole(const std::string &path, const uint8_t *bytes, size_t length) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes, 1, length, file);
  std::fclose(file);
}

}  // namespace

// Sizes bytes from the end position, then rewinds and reads. A vector reused between calls keeps
// its capacity, so later reads of the same file need no new allocation. Returns 0 and leaves bytes
// as it was when the file can't be opened.
size_t ReadWhole(const std::string &path, std::vector<uint8_t> &bytes) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  std::fseek(file, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return got;
}

// Only registers: the bodies run later, so they capture paths and sizes by value. Each case that
// reads a still writes it first, outside the timed loop, and so also works when a command-line
// filter runs it alone.
void RegisterCallBenchmarks() {
  // What the module lock adds to every exported call when no other call
  // runs, next to the cheapest call that does real work: checking a PAL BMP
  // still in a memory-backed folder. Both are timed per call.
  Register("call_lock", "ours", "uncontended", 1, [](benchmark::State &state) {
    for (auto _ : state) {
      // Declared inside the loop so that each pass times both the constructor and the destructor.
      ModuleCall call;
      benchmark::DoNotOptimize(call.entered());
    }
  });
  Register("call_lock", "bmp", "uncontended", 1, [](benchmark::State &state) {
    const FrameSize size = kFrameSizes[0];
    const std::string still = MemoryFolder() + "/lock-" + size.name() + ".bmp";
    QuarnEmbedWatermark_Bmp(PhotoFrame(size).data(), size.width, size.height, 0, 0,
                            still.c_str());
    // tamper starts at 1, so the check after the loop also reports an error if no call ever sets
    // it to 0.
    int width = 0, height = 0, tamper = 1;
    for (auto _ : state) {
      benchmark::DoNotOptimize(QuarnExtractWatermark_Bmp(still.c_str(), &width, &height, &tamper));
    }
    if (tamper != 0) state.SkipWithError("the still did not read back intact");
  });
  for (FrameSize size : kFrameSizes) {
    for (int quality : kQualities) {
      const std::string caseName = size.name() + "/q" + std::to_string(quality);
      // The name leaves out the quality, so the q75 and q95 cases share this file. That works
      // because cases run one after another and those that read it write it first.
      const std::string ours = MemoryFolder() + "/ours-" + size.name() + ".jpg";
      const std::string plain = MemoryFolder() + "/plain-" + size.name() + ".jpg";
      Register("call_embed", "ours", caseName, size.pixels(), [=](benchmark::State &state) {
        // Fetched before the loop so that building the picture on first use is not timed.
        const std::vector<uint8_t> &frame = PhotoFrame(size);
        for (auto _ : state) {
          benchmark::DoNotOptimize(QuarnEmbedWatermark_Jpg(frame.data(), size.width, size.height,
                                                           0, 0, quality, ours.c_str()));
        }
      });
      Register("call_embed", "codec", caseName, size.pixels(), [=](benchmark::State &state) {
        const std::vector<uint8_t> &frame = PhotoFrame(size);
        std::vector<uint8_t> stream;
        for (auto _ : state) {
          // stream lives outside the loop so its memory is reused. Only the n bytes returned are
          // written, whatever the vector's own size.
          const size_t n = PlainCompress(frame.data(), size, quality, stream);
          WriteWhole(plain, stream.data(), n);
        }
      });
      Register("call_extract", "ours", caseName, size.pixels(), [=](benchmark::State &state) {
        QuarnEmbedWatermark_Jpg(PhotoFrame(size).data(), size.width, size.height, 0, 0, quality,
                                ours.c_str());
        int width = 0, height = 0, tamper = 1;
        for (auto _ : state) {
          benchmark::DoNotOptimize(
              QuarnExtractWatermark_Jpg(ours.c_str(), &width, &height, &tamper));
        }
        if (tamper != 0) state.SkipWithError("the still did not read back intact");
      });
      // The detailed verdict next to the extractor on the same still: what
      // the evidence and the layout check add.
      const std::string checked =
          MemoryFolder() + "/verdict-" + size.name() + "-q" + std::to_string(quality) + ".jpg";
      Register("call_verify", "ours", "jpeg/" + caseName, size.pixels(), [=](benchmark::State &state) {
        QuarnEmbedWatermark_Jpg(PhotoFrame(size).data(), size.width, size.height, 0, 0, quality,
                                checked.c_str());
        QuarnVerdict verdict;
        for (auto _ : state) {
          // Set before each call, within the timed loop, as a caller of the export would fill it
          // in.
          verdict.size = sizeof verdict;
          benchmark::DoNotOptimize(QuarnVerifyStill(checked.c_str(), &verdict));
        }
        // Passes on the verdict's own text, so the report shows why the still was not found
        // intact. Only the last pass is judged.
        if (verdict.verdict != QUARN_VERDICT_INTACT) state.SkipWithError(verdict.reasonText);
      });
      // The tamper map next to the verdict alone, through the exports: what
      // the carrier log and the map add to a check as a host makes it.
      for (const bool mapped : {true, false}) {
        // Both variants share one body and the same setup, buffers included, so their timings
        // differ by the call made in the loop.
        Register("call_map", mapped ? "ours" : "verify", "jpeg/" + caseName, size.pixels(),
                 [=](benchmark::State &state) {
          QuarnEmbedWatermark_Jpg(PhotoFrame(size).data(), size.width, size.height, 0, 0,
                                  quality, checked.c_str());
          // One cell for each 8x8 block, with partial blocks at the right and bottom rounded up:
          // 1920x1080 gives 240 * 135 = 32400 cells, and a width of 721 would give 91 columns.
          // Allocated before the loop to keep it out of the timing.
          std::vector<QuarnTamperCell> cells(static_cast<size_t>((size.width + 7) / 8) *
                                             ((size.height + 7) / 8));
          QuarnTamperRect rects[8];
          QuarnVerdict verdict;
          QuarnTamperMap map{};
          for (auto _ : state) {
            verdict.size = sizeof verdict;
            if (mapped) {
              map.size = sizeof map;
              // The map points into cells and rects, which must outlive the call. Each capacity
              // must match its buffer: cells.size() here and 8 for rects.
              map.cells = cells.data();
              map.cellCapacity = static_cast<int>(cells.size());
              map.rects = rects;
              map.rectCapacity = 8;
              benchmark::DoNotOptimize(QuarnMapStill(checked.c_str(), &verdict, &map));
            } else {
              benchmark::DoNotOptimize(QuarnVerifyStill(checked.c_str(), &verdict));
            }
          }
          // cellsFilled is looked at only in the mapped variant; in the other, the map is never
          // passed to a call and stays zeroed.
          if (verdict.verdict != QUARN_VERDICT_INTACT || (mapped && map.cellsFilled != 1)) {
            state.SkipWithError("the still was not checked intact with its map");
          }
        });
      }
      Register("call_verify", "extract", "jpeg/" + caseName, size.pixels(), [=](benchmark::State &state) {
        QuarnEmbedWatermark_Jpg(PhotoFrame(size).data(), size.width, size.height, 0, 0, quality,
                                checked.c_str());
        int width = 0, height = 0, tamper = 1;
        for (auto _ : state) {
          benchmark::DoNotOptimize(
              QuarnExtractWatermark_Jpg(checked.c_str(), &width, &height, &tamper));
        }
      });
      Register("call_extract", "codec", caseName, size.pixels(), [=](benchmark::State &state) {
        // Decodes the still that the exported embedder wrote, not a plain one, so the codec works
        // on the same kind of stream as call_extract/ours.
        QuarnEmbedWatermark_Jpg(PhotoFrame(size).data(), size.width, size.height, 0, 0, quality,
                                ours.c_str());
        std::vector<uint8_t> file, rgb;
        for (auto _ : state) {
          PlainDecompress(file.data(), ReadWhole(ours, file), rgb);
          benchmark::DoNotOptimize(rgb.data());
        }
      });
    }
  }
}

}  // namespace quarn::bench
