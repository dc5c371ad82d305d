// The plain codec as the JPEG tests' oracle: it reads back the coefficients
// and pixels of our streams, writes the same frames without our hooks, and
// rewrites our coefficients in other stream forms.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jpeg/codec_headers.h"
#include "module/vote_table.h"
#include "plain_jpeg.h"

namespace quarn::testing {

struct CoefficientPlane {
  int widthInBlocks = 0;
  int heightInBlocks = 0;
  int hSampling = 0;
  int vSampling = 0;
  std::vector<JCOEF> coefficients;  // blocks row by row, 64 each
  std::vector<int> steps;  // the quantization step of each coefficient, natural order

  const JCOEF *Block(int row, int column) const {
    return coefficients.data() +
           (static_cast<size_t>(row) * widthInBlocks + column) * DCTSIZE2;
  }
};

struct StreamCoefficients {
  int width = 0;
  int height = 0;
  std::vector<CoefficientPlane> planes;
};

// The quantized coefficients of a stream; fails the test on a codec error.
StreamCoefficients ReadCoefficients(const std::vector<uint8_t> &stream);

// The decoded R, G, B pixels (3 bytes each) of a stream.
std::vector<uint8_t> DecodePixels(const std::vector<uint8_t> &stream,
                                  int *width = nullptr, int *height = nullptr);

// A 24-bit B, G, R frame compressed by the plain codec with the parameters
// the library uses, its rows handed over first to last.
std::vector<uint8_t> PlainEncode(const std::vector<uint8_t> &bgrFrame,
                                 int width, int height, int quality);

// A grayscale frame compressed by the plain codec with every luminance
// quantization entry equal to divisor.
std::vector<uint8_t> PlainEncodeGray(const std::vector<uint8_t> &samples,
                                     int width, int height, int divisor);

// ScanPerComponent: sequential, one scan for each component.
enum class Rewrite {
  Sequential,
  Progressive,
  Arithmetic,
  ArithmeticProgressive,
  ScanPerComponent,
  OptimizedHuffman,
  RestartEveryMcu,
};

// The same coefficients written again in another stream form, as lossless
// rewriting tools write them.
std::vector<uint8_t> RewriteCoefficients(const std::vector<uint8_t> &stream,
                                         Rewrite form);

// The same stream written again after edit has changed its quantized blocks
// (component, block row, block column, the 64 coefficients in natural
// order); the blocks edit leaves alone keep their values.
using BlockEdit = plain::BlockEdit;
std::vector<uint8_t> EditCoefficients(const std::vector<uint8_t> &stream,
                                      const BlockEdit &edit);

// What the plain codec's full decompression (pixels, upsampling, colour
// conversion, the decoder's memory limit) meets in a stream, and the votes
// of every block that its inverse DCT transforms, counted in that order.
// It stops at the first warning, as the library does.
struct FullDecode {
  bool failed = false;
  std::string warning;  // the first warning's text, empty when none
  VoteTable votes = {};
};
FullDecode DecodeCountingEveryBlock(const std::vector<uint8_t> &stream);

// The stream and trailer of a watermarked file.
std::vector<uint8_t> StreamOf(const std::vector<uint8_t> &file);
std::vector<uint8_t> TrailerOf(const std::vector<uint8_t> &file);
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b);

// Collects the notices shown while it lives.
class NoticeRecorder {
 public:
  NoticeRecorder();
  ~NoticeRecorder();
  NoticeRecorder(const NoticeRecorder &) = delete;
  NoticeRecorder &operator=(const NoticeRecorder &) = delete;
  std::vector<std::string> captions;
  std::vector<std::string> texts;
};

}  // namespace quarn::testing
