// Arbitrary small frames, flags and qualities saved as JPEG or BMP stills
// in memory and read back: every still we write must read as intact, with
// the logo at every position that received votes.
//
// Input: format/flags byte, width, height, quality, then pixel bytes, used
// over and over to fill the frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bmp/bmp_embed.h"
#include "bmp/bmp_extract.h"
#include "bmp/bmp_format.h"
#include "frame/frame_staging.h"
#include "fuzz_module.h"
#include "jpeg/jpeg_watermark.h"

namespace {

using quarn::kLogoBitCount;

// Small enough that a run does thousands of stills a second.
constexpr int kMaxSide = 96;
// Not a bit value: a position the votes did not decide keeps it.
constexpr uint8_t kUndecided = 2;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<uint8_t> FillFrame(const uint8_t *pixels, size_t count,
                               size_t bytes) {
  std::vector<uint8_t> frame(bytes);
  for (size_t i = 0; i < bytes && count > 0; ++i) frame[i] = pixels[i % count];
  return frame;
}

// JPEG: the votes land on WorkingBits, which the extraction rotates back.
void CheckJpeg(quarn::WatermarkModule &module, const std::vector<uint8_t> &frame,
               const quarn::FrameLayout &layout, int quality) {
  quarn::Embedding failure;
  const int32_t length =
      quarn::ComposeWatermarkedJpeg(module, frame.data(), layout, quality, failure);
  Require(length > 0);
  const std::vector<uint8_t> file(module.StreamBuffer.data,
                                  module.StreamBuffer.data + length);
  std::memset(module.WorkingBits, kUndecided, kLogoBitCount);
  const quarn::Extraction found =
      quarn::ExtractJpegFromMemory(module, file.data(), length);
  Require(found.bits == module.ResultBits && found.tamper == 0 &&
          found.status == quarn::ExtractStatus::Intact);
  for (int j = 0; j < kLogoBitCount; ++j) {
    Require(found.bits[j] == kUndecided || found.bits[j] == module.LogoBits[j]);
  }
}

// BMP: pixel byte 160 + i carries logo bit i mod 1024, so exactly the
// positions below the carried byte count are decided.
void CheckBmp(quarn::WatermarkModule &module, const std::vector<uint8_t> &frame,
              const quarn::FrameLayout &layout, int32_t staged) {
  std::vector<uint8_t> file(quarn::kBmpHeaderBytes);
  quarn::Embedding failure;
  const int32_t n =
      quarn::ComposeWatermarkedBmp(module, frame.data(), layout, file.data(), failure);
  if (n == 0) {
    // Only pictures too small to hold the signature and checksum.
    Require(staged < quarn::kBmpLogoStart &&
            failure.status == quarn::EmbedStatus::FrameRefused);
    return;
  }
  file.insert(file.end(), module.FrameBuffer.data, module.FrameBuffer.data + n);
  std::memset(module.ResultBits, kUndecided, kLogoBitCount);
  const quarn::Extraction found = quarn::ExtractBmpFromMemory(
      module, file.data(), static_cast<int64_t>(file.size()));
  Require(found.bits == module.ResultBits && found.tamper == 0 &&
          found.status == quarn::ExtractStatus::Intact);
  const int carried = n - quarn::kBmpLogoStart;
  for (int j = 0; j < kLogoBitCount; ++j) {
    Require(found.bits[j] == (j < carried ? module.LogoBits[j] : kUndecided));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const bool jpeg = (data[0] & 1) != 0;
  const bool packed = (data[0] & 2) != 0;
  const quarn::FrameLayout layout{
      1 + data[1] % kMaxSide, 1 + data[2] % kMaxSide,
      packed ? quarn::PixelFormat::Yuy2 : quarn::PixelFormat::Bgr24,
      (data[0] & 4) != 0 ? quarn::RowOrder::BottomFirst : quarn::RowOrder::TopFirst};
  const int width = layout.width, height = layout.height;
  // Qualities outside 1..100 too: the codec takes them as 1 or 100.
  const int quality = static_cast<int8_t>(data[3]);
  const int32_t staged = quarn::StagedFrameBytes(layout);
  if (staged < 0) {
    Require(packed && width % 2 != 0);
    return 0;
  }
  const size_t frameBytes = static_cast<size_t>(width) * height * (packed ? 2 : 3);
  const std::vector<uint8_t> frame = FillFrame(data + 4, size - 4, frameBytes);
  quarn::WatermarkModule &module = quarn::fuzz::FuzzModule();
  if (jpeg) {
    CheckJpeg(module, frame, layout, quality);
  } else {
    CheckBmp(module, frame, layout, staged);
  }
  return 0;
}
