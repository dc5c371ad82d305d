// Arbitrary frames, flags and qualities saved as JPEG or BMP stills through
// the file layer and read back: every still we write must read as intact,
// with the logo at exactly the positions that its carriers voted for, as a
// plain reading of the written file counts them. A still that got no votes
// passes only when the plain reading finds no carrier either.
//
// Input: format/flags byte, the low bytes of width - 1 and height - 1,
// quality, their high bytes, then pixel bytes, used over and over to fill
// the frame. Mostly small frames, so that a run does
// many stills a second; one input in 32 takes a frame of up to
// 1024 x 768, which grows the working buffers. The saves skip putting the
// still on the disk.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bmp_extract.h"
#include "bmp/bmp_format.h"
#include "frame/frame_staging.h"
#include "fuzz_module.h"
#include "jpeg/codec_headers.h"
#include "jpeg/jpeg_extract.h"
#include "platform/file_faults.h"
#include "still/bmp_still_save.h"
#include "still/jpeg_still_save.h"

namespace {

using quarn::kLogoBitCount;

constexpr int kSmallSide = 96;
constexpr int kLargeWidth = 1024, kLargeHeight = 768;
// Not a bit value: a position the votes did not decide keeps it.
constexpr uint8_t kUndecided = 2;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<uint8_t> FillFrame(const uint8_t *pixels, size_t count, size_t bytes) {
  std::vector<uint8_t> frame(bytes);
  for (size_t i = 0; i < bytes && count > 0; ++i) frame[i] = pixels[i % count];
  return frame;
}

// A folder of the run's own for the stills, removed when the run ends.
const std::string &StillFolder() {
  static const std::string folder = [] {
    const char *shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(shm) + "/quarn-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  static const bool removed = atexit([] {
    for (const char *name : {"/still.jpg", "/still.bmp"}) unlink((folder + name).c_str());
    rmdir(folder.c_str());
  }) == 0;
  (void)removed;
  return folder;
}

std::vector<uint8_t> ReadWhole(const std::string &path) {
  std::vector<uint8_t> bytes;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  Require(file != nullptr);
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  return bytes;
}

// The plain codec: any error or warning on a stream we wrote is a fault.
struct PlainReader {
  jpeg_decompress_struct context;
  jpeg_error_mgr errors;
};

void FailOnCodecError(j_common_ptr) { __builtin_trap(); }
void FailOnCodecWarning(j_common_ptr, int level) {
  if (level < 0) __builtin_trap();
}

// How many carriers (quantized coefficients beyond +-3) the real blocks of
// the stream hold; the dummy blocks that pad an MCU carry none.
int64_t CountCarriers(const uint8_t *stream, size_t length) {
  PlainReader reader{};
  reader.context.err = jpeg_std_error(&reader.errors);
  reader.errors.error_exit = FailOnCodecError;
  reader.errors.emit_message = FailOnCodecWarning;
  jpeg_create_decompress(&reader.context);
  jpeg_mem_src(&reader.context, stream, static_cast<unsigned long>(length));
  jpeg_read_header(&reader.context, TRUE);
  jvirt_barray_ptr *planes = jpeg_read_coefficients(&reader.context);
  int64_t carriers = 0;
  for (int c = 0; c < reader.context.num_components; ++c) {
    const jpeg_component_info &component = reader.context.comp_info[c];
    for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = reader.context.mem->access_virt_barray(
          reinterpret_cast<j_common_ptr>(&reader.context), planes[c], row, 1, FALSE);
      for (JDIMENSION column = 0; column < component.width_in_blocks; ++column) {
        for (int k = 0; k < DCTSIZE2; ++k) {
          const int v = blocks[0][column][k];
          carriers += v > 3 || v < -3;
        }
      }
    }
  }
  jpeg_finish_decompress(&reader.context);
  jpeg_destroy_decompress(&reader.context);
  return carriers;
}

uint32_t LittleEndian32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// JPEG: carrier n votes into entry n mod 1024, which the extraction writes
// to position (n + rotation) mod 1024.
void CheckJpeg(quarn::WatermarkModule &module, const std::vector<uint8_t> &frame,
               const quarn::FrameLayout &layout, int quality) {
  const std::string path = StillFolder() + "/still.jpg";
  Require(quarn::EmbedJpeg(module, frame.data(), layout, quality, path.c_str()).status ==
          quarn::EmbedStatus::Saved);
  const std::vector<uint8_t> file = ReadWhole(path);
  Require(file.size() > 24);
  const uint32_t rotation = LittleEndian32(file.data() + file.size() - 4);
  Require(rotation < kLogoBitCount);
  const int64_t carriers = CountCarriers(file.data(), file.size() - 24);
  std::memset(module.WorkingBits, kUndecided, kLogoBitCount);
  const quarn::Extraction found = quarn::ExtractJpeg(module, path.c_str());
  Require(found.bits == module.ResultBits && found.tamper == 0 &&
          found.status == quarn::ExtractStatus::Intact);
  for (int i = 0; i < kLogoBitCount; ++i) {
    const int j = static_cast<int>((i + rotation) % kLogoBitCount);
    Require(found.bits[j] == (i < carriers ? module.LogoBits[j] : kUndecided));
  }
}

// BMP: pixel byte 160 + i carries logo bit i mod 1024, so exactly the
// positions below the carried byte count are decided.
void CheckBmp(quarn::WatermarkModule &module, const std::vector<uint8_t> &frame,
              const quarn::FrameLayout &layout, int32_t staged) {
  const std::string path = StillFolder() + "/still.bmp";
  const quarn::Embedding saved = quarn::EmbedBmp(module, frame.data(), layout, path.c_str());
  if (staged < quarn::kBmpLogoStart) {
    // Too small to hold the signature and checksum.
    Require(saved.status == quarn::EmbedStatus::FrameRefused);
    return;
  }
  Require(saved.status == quarn::EmbedStatus::Saved);
  // Rows padded to a multiple of 4 bytes, the padding marked too.
  const auto pixelBytes =
      static_cast<int32_t>(quarn::BmpPaddedRowBytes(layout.width) * static_cast<size_t>(layout.height));
  const std::vector<uint8_t> file = ReadWhole(path);
  Require(file.size() == static_cast<size_t>(quarn::kBmpHeaderBytes) + pixelBytes);
  std::memset(module.ResultBits, kUndecided, kLogoBitCount);
  const quarn::Extraction found = quarn::ExtractBmp(module, path.c_str());
  Require(found.bits == module.ResultBits && found.tamper == 0 &&
          found.status == quarn::ExtractStatus::Intact);
  const int carried = pixelBytes - quarn::kBmpLogoStart;
  for (int j = 0; j < kLogoBitCount; ++j) {
    Require(found.bits[j] == (j < carried ? module.LogoBits[j] : kUndecided));
  }
}

}  // namespace

// A save waits for the disk twice, for the file and for its folder, which
// costs far more than the rest of a small still; a power loss is no concern
// of the fuzzer's.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  quarn::SkipDiskSyncs(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  const bool jpeg = (data[0] & 1) != 0;
  const bool packed = (data[0] & 2) != 0;
  const bool large = (data[0] & 0xF8) == 0xF8;
  const int width = large ? 1 + (data[1] | data[4] << 8) % kLargeWidth : 1 + data[1] % kSmallSide;
  const int height =
      large ? 1 + (data[2] | data[5] << 8) % kLargeHeight : 1 + data[2] % kSmallSide;
  const quarn::FrameLayout layout{
      width, height, packed ? quarn::PixelFormat::Yuy2 : quarn::PixelFormat::Bgr24,
      (data[0] & 4) != 0 ? quarn::RowOrder::BottomFirst : quarn::RowOrder::TopFirst};
  // Qualities outside 1..100 too: the codec takes them as 1 or 100.
  const int quality = static_cast<int8_t>(data[3]);
  const int32_t staged = quarn::StagedFrameBytes(layout);
  if (staged < 0) {
    Require(packed && width % 2 != 0);
    return 0;
  }
  const size_t frameBytes = static_cast<size_t>(width) * height * (packed ? 2 : 3);
  const std::vector<uint8_t> frame = FillFrame(data + 6, size - 6, frameBytes);
  quarn::WatermarkModule &module = quarn::fuzz::FuzzModule();
  if (jpeg) {
    CheckJpeg(module, frame, layout, quality);
  } else {
    CheckBmp(module, frame, layout, staged);
  }
  return 0;
}
