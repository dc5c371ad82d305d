// The plain codec's own in-memory compression and decompression, the
// yardsticks of the JPEG benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_frames.h"

namespace quarn::bench {

// The plain codec's compression of B, G, R rows, top row first, at the
// given quality into stream, reused from call to call as the library reuses
// its StreamBuffer; returns the stream's length.
size_t PlainCompress(const uint8_t *bgr, FrameSize size, int quality,
                     std::vector<uint8_t> &stream);

// The full decompression of a stream to R, G, B rows. With careful set, the
// stream is handed over in the checking's pieces, which keep the codec's
// Huffman decoder off its fast path.
void PlainDecompress(const uint8_t *stream, size_t length, std::vector<uint8_t> &rgb,
                     bool careful = false);

// Reads the whole file into bytes, as a host would before decoding it;
// returns the bytes read.
size_t ReadWhole(const std::string &path, std::vector<uint8_t> &bytes);

void RegisterCodecBenchmarks();
void RegisterPixelBenchmarks();
void RegisterCallBenchmarks();
void RegisterSealBenchmarks();
void RegisterTamperBenchmarks();
void RegisterStripedBenchmarks();

}  // namespace quarn::bench
