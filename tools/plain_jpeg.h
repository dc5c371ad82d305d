// The plain codec, in memory and without any watermark: an error manager
// with its recovery point, compression and decompression. The tool reads
// and writes ordinary pictures with it, the benchmarks measure it as the
// yardstick, and the tests use it as the oracle. It does not use the engine.
#pragma once

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <csetjmp>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace quarn::plain {

// The codec's standard manager, first so that the context's err pointer also
// reaches the recovery point, and the text of the error that ended the work.
struct CodecErrors {
  jpeg_error_mgr standard;
  std::jmp_buf recovery;
  char message[JMSG_LENGTH_MAX];
};

// Fills the standard part with the codec's defaults, prints nothing, and
// makes a fatal error, and with warningsFail also the first warning, keep
// its text in message and jump to recovery. Returns what err must point at.
// Between setjmp and the jump only C frames and plain callbacks may run.
jpeg_error_mgr *StartCodecErrors(CodecErrors &errors, bool warningsFail);

// Rows of samples, top row first, width x components bytes each.
struct Samples {
  int width;
  int height;
  int components;       // 3, or 1 for JCS_GRAYSCALE
  J_COLOR_SPACE space;  // JCS_EXT_BGR, JCS_RGB, JCS_GRAYSCALE, ...
};

struct CompressOptions {
  int quality = 75;  // jpeg_set_quality(quality, TRUE) after the defaults
  // When set, 64 entries in natural order that replace luminance table 0.
  const unsigned int *luminanceTable = nullptr;
};

// Compresses with the codec's defaults into stream, which keeps its size
// from call to call so that a reused vector costs no allocation: the stream
// is its first `length` bytes. Returns length, or 0 with message set.
size_t Compress(const uint8_t *rows, const Samples &samples,
                const CompressOptions &options, std::vector<uint8_t> &stream,
                std::string &message);

struct DecompressOptions {
  J_COLOR_SPACE space = JCS_RGB;  // of the output rows
  bool warningsFail = false;      // damaged data fails rather than being repaired
  uint64_t maxPixelBytes = 0;     // when set, a larger picture fails
  // When set, the stream is handed to the codec at most this many bytes at a
  // time, as a reader of pieces would, rather than all at once.
  size_t pieceBytes = 0;
};

// Decompresses a whole stream into pixels (resized to the picture, top row
// first) and fills shape. Returns false with message set.
bool Decompress(const uint8_t *stream, size_t length,
                const DecompressOptions &options, std::vector<uint8_t> &pixels,
                Samples &shape, std::string &message);

// A quantized block as a lossless rewrite meets it: its component, block
// row and block column, and its 64 coefficients in natural order.
using BlockEdit = std::function<void(int component, int row, int column, JCOEF *block)>;

// Reads a stream's coefficients, lets edit (when given) change them, and
// writes them again, as a lossless rewriting tool does: settings (when
// given) may set the compression's stream form after the critical
// parameters are copied (progression, arithmetic coding, scans, restarts).
// The blocks edit leaves alone keep their values. Returns false with
// message set.
bool WriteCoefficientsAgain(const uint8_t *stream, size_t length, const BlockEdit *edit,
                            const std::function<void(jpeg_compress_struct &)> &settings,
                            std::vector<uint8_t> &out, std::string &message);

}  // namespace quarn::plain
