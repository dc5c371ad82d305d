// Checking watermarked BMP stills. A still on disk is read a piece at a
// time, so that a check takes memory bounded by a piece, not by the file.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bmp/bmp_format.h"
#include "module/extraction.h"
#include "module/vote_table.h"
#include "module/watermark_module.h"
#include "platform/platform.h"

namespace quarn {

// A BMP still that cannot be checked reports no bits and tamper 0.
constexpr int kBmpFailureTamper = 0;

// The most pixel bytes one piece of a still on disk holds, unless a piece
// must hold a whole row.
constexpr int64_t kBmpPieceBytes = int64_t{1} << 20;

// Where a check reads a still's n pixel bytes (the file from offset 54 on)
// from: memory that holds them all, or an open file read into room.
struct BmpPixelSource {
  int64_t n = 0;
  const uint8_t *memory = nullptr;
  ReadableFile *file = nullptr;
  uint8_t *room = nullptr;
  int64_t roomBytes = 0;
};

// A source of pixels in memory.
inline BmpPixelSource BmpPixelsInMemory(const uint8_t *pixels, int64_t n) {
  BmpPixelSource source;
  source.n = n;
  source.memory = pixels;
  return source;
}

// A source that reads file into the module's FrameBuffer, grown to hold a
// piece of at least unit bytes (one row, for passes over whole rows). False
// when memory runs out.
bool BmpPixelsOnDisk(WatermarkModule &module, ReadableFile &file, int64_t unit,
                     BmpPixelSource &source);

// Hands take the pixel bytes from..to of source in order, in pieces of a
// multiple of unit bytes (the last may be shorter): take(at, bytes, count).
// Returns false when a read fails; the pieces before it were handed over.
template <typename Take>
bool ReadBmpPixels(const BmpPixelSource &source, int64_t from, int64_t to, int64_t unit,
                   Take take) {
  if (source.memory != nullptr) {
    take(from, source.memory + from, to - from);
    return true;
  }
  const int64_t piece = std::max(unit, source.roomBytes / unit * unit);
  for (int64_t at = from; at < to; at += piece) {
    const int64_t count = std::min(piece, to - at);
    if (!PlatformReadAt(*source.file, kBmpHeaderBytes + at, source.room,
                        static_cast<size_t>(count))) {
      return false;
    }
    take(at, static_cast<const uint8_t *>(source.room), count);
  }
  return true;
}

// Receives every pixel byte that a check reads, in order, from the first:
// the still's digest is taken in the same pass.
struct PixelSink {
  void (*take)(void *context, const uint8_t *bytes, size_t n);
  void *context;
};

// Checks the source's pixel bytes and fills ResultBits. votes, when given,
// receives the table of a still that carries the signature. sink, when
// given, receives every pixel byte, whatever the check finds, as far as the
// source could be read.
Extraction VerifyBmpSource(WatermarkModule &module, const BmpPixelSource &source,
                           VoteTable *votes = nullptr, const PixelSink *sink = nullptr);

// The same for n pixel bytes in memory.
Extraction VerifyBmpPixels(WatermarkModule &module, const uint8_t *pixels,
                           int64_t n, VoteTable *votes = nullptr);

// A whole BMP file in memory.
Extraction ExtractBmpFromMemory(WatermarkModule &module, const uint8_t *file,
                                int64_t length, VoteTable *votes = nullptr);

// The exported extractor's work: reads the pixel bytes a piece at a time.
Extraction ExtractBmp(WatermarkModule &module, const char *path);

// Whether a still whose check found its checksum or votes amiss differs from
// what was written only in the padding of its rows, as a lossless re-save
// that zeroes the padding leaves it: every other byte carries its mark, and
// the checksum holds once each padding byte is taken as the mark alone that
// it was written as. stride is the padded row length of the width x height
// picture. False too when a read fails.
bool OnlyPaddingDiffers(const BmpPixelSource &source, int32_t width, int32_t height,
                        int64_t stride, const uint8_t *logoBits);

}  // namespace quarn
