// Embedding and checking against the plain codec doing the same
// compression and decompression in memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_frames.h"
#include "codec_bench.h"
#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/memory_source.h"
#include "plain_jpeg.h"

namespace quarn::bench {

namespace {

// Benchmarks feed the codec frames it accepts; an error here is a broken
// benchmark.
[[noreturn]] void BrokenBenchmark(const std::string &message) {
  // Ends the whole process, so no later case is timed once the codec has failed. Callers rely on
  // it not returning.
  std::fprintf(stderr, "plain codec: %s\n", message.c_str());
  std::abort();
}

}  // namespace

size_t PlainCompress(const uint8_t *bgr, FrameSize size, int quality,
                     std::vector<uint8_t> &stream) {
  std::string message;
  // JCS_EXT_BGR lets the codec take the frame's B, G, R order directly, without a separate
  // swapping pass in the timing. A length of 0 means failure, so what this function returns is
  // positive.
  const size_t length = plain::Compress(bgr, {size.width, size.height, 3, JCS_EXT_BGR},
                                        {quality, nullptr}, stream, message);
  if (length == 0) BrokenBenchmark(message);
  return length;
}

void PlainDecompress(const uint8_t *stream, size_t length, std::vector<uint8_t> &rgb,
                     bool careful) {
  plain::Samples shape{};
  std::string message;
  plain::DecompressOptions options;
  // Without careful the option keeps its default. Only the way the stream is handed over changes,
  // not the stream itself.
  if (careful) options.pieceBytes = kSourcePieceBytes;
  if (!plain::Decompress(stream, length, options, rgb, shape, message)) {
    BrokenBenchmark(message);
  }
}

void RegisterCodecBenchmarks() {
  for (FrameSize size : kFrameSizes) {
    for (int quality : kQualities) {
      const std::string caseName = size.name() + "/q" + std::to_string(quality);
      Register("embed", "ours", caseName, size.pixels(), [size, quality](benchmark::State &state) {
        const std::vector<uint8_t> &frame = PhotoFrame(size);
        // One buffer serves all iterations and is released once after the loop, outside the
        // timing.
        ByteBuffer output;
        for (auto _ : state) {
          Embedding failure;
          const int32_t n =
              EncodeWatermarkedJpeg(frame.data(), size.width, size.height, RowOrder::TopFirst,
                                    output, quality, BenchLogoBits().data(), failure);
          benchmark::DoNotOptimize(n);
        }
        ReleaseBytes(output.data);
      });
      Register("embed", "codec", caseName, size.pixels(), [size, quality](benchmark::State &state) {
        const std::vector<uint8_t> &frame = PhotoFrame(size);
        std::vector<uint8_t> stream;
        for (auto _ : state) {
          benchmark::DoNotOptimize(PlainCompress(frame.data(), size, quality, stream));
        }
      });
      Register("check", "ours", caseName, size.pixels(), [size, quality](benchmark::State &state) {
        ByteBuffer stream;
        // Encoding happens before the loop, so only the decoder is timed, on the same n bytes each
        // time.
        const int32_t n = PhotoStream(size, quality, stream);
        uint8_t bits[1024];
        for (auto _ : state) {
          benchmark::DoNotOptimize(DecodeWatermarkedJpeg(stream.data, n, bits));
        }
        // Decodes once more outside the timing. The status is tested first, so the bits are
        // compared only when the decoder reported them intact; all 1024 must then equal the logo
        // that PhotoStream embedded.
        if (DecodeWatermarkedJpeg(stream.data, n, bits) != ExtractStatus::Intact ||
            std::memcmp(bits, BenchLogoBits().data(), sizeof bits) != 0) {
          state.SkipWithError("the stream did not read back intact");
        }
        ReleaseBytes(stream.data);
      });
      // The plain codec's decompression of the same stream, and the same
      // with the careful entropy path the checking takes.
      const auto plainDecompression = [size, quality](bool careful) {
        return [size, quality, careful](benchmark::State &state) {
          ByteBuffer stream;
          const int32_t n = PhotoStream(size, quality, stream);
          std::vector<uint8_t> rgb;
          for (auto _ : state) {
            // The output vector is shared by all iterations, and the stream is released only after
            // the last of them has read it.
            PlainDecompress(stream.data, static_cast<size_t>(n), rgb, careful);
            benchmark::DoNotOptimize(rgb.data());
          }
          ReleaseBytes(stream.data);
        };
      };
      // The false form is the yardstick beside "check/ours". The true form goes into a group of
      // its own, so the cost of the piecewise path can be read separately.
      Register("check", "codec", caseName, size.pixels(), plainDecompression(false));
      Register("careful", "ours", caseName, size.pixels(), plainDecompression(true));
    }
  }
}

}  // namespace quarn::bench
