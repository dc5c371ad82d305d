/*
 * Starts and stops the module and reads whole files into its stream buffer. StartModule first
 * stops whatever ran before, then allocates both buffers and turns the logo file into 1024 bits; a
 * failure on the way stops the module again.
 */
#include "module/watermark_module.h"

#include <cstring>

#include "platform/platform.h"

namespace quarn {

namespace {

// Offsets inside Logo.bmp: 14-byte file header, 40-byte information header,
// 256 palette entries of 4 bytes, then 32 x 32 one-byte pixels.
constexpr int64_t kLogoFileLength = 2102;
constexpr int64_t kLogoBitCountOffset = 28;
constexpr int64_t kLogoPixelOffset = 1078;
}  // namespace

WholeFileRead ReadWholeFile(WatermarkModule &module, const char *path,
                            int32_t &length) {
  ReadableFile file;
  if (!PlatformOpenForReading(path, file)) return WholeFileRead::Unreadable;
  const WholeFileRead result = ReadOpenFile(module, file, length);
  PlatformClose(file);
  return result;
}

WholeFileRead ReadOpenFile(WatermarkModule &module, ReadableFile &file,
                           int32_t &length) {
  WholeFileRead result = WholeFileRead::Unreadable;
  // StreamBuffer sizes are int32_t, so a longer file is refused before the narrowing cast.
  if (file.length <= INT32_MAX) {
    const auto n = static_cast<int32_t>(file.length);
    if (!GrowBuffer(module.StreamBuffer, n)) {
      result = WholeFileRead::OutOfMemory;
    } else if (PlatformReadAt(file, 0, module.StreamBuffer.data,
                              static_cast<size_t>(n))) {
      // Set only after a full read; on failure the caller's length keeps its old value.
      length = n;
      result = WholeFileRead::Read;
    }
  }
  return result;
}

namespace {

StartupStatus ReadLogo(const char *logoPath, uint8_t *logo) {
  ReadableFile file;
  if (logoPath == nullptr || !PlatformOpenForReading(logoPath, file)) {
    return StartupStatus::LogoUnreadable;
  }
  // The checks run in order and the first failure decides the status, but all of them reach the
  // one close below.
  StartupStatus status = StartupStatus::Ok;
  uint8_t bitCount[2];
  if (file.length < kLogoFileLength) {
    status = StartupStatus::LogoTooShort;
  } else if (!PlatformReadAt(file, kLogoBitCountOffset, bitCount, 2)) {
    status = StartupStatus::LogoUnreadable;
  } else if ((bitCount[0] | bitCount[1] << 8) != 8) {
    // The field is little-endian: bytes 8, 0 give 8 and pass, while 24, 0 give 24 and end here.
    status = StartupStatus::LogoNotEightBit;
  } else if (!PlatformReadAt(file, kLogoPixelOffset, logo, kLogoBitCount)) {
    status = StartupStatus::LogoUnreadable;
  }
  PlatformClose(file);
  if (status != StartupStatus::Ok) return status;

  // Palette indices below the truncated mean index are the mark.
  uint32_t sum = 0;
  for (int i = 0; i < kLogoBitCount; ++i) sum += logo[i];
  uint32_t mean = sum / kLogoBitCount;
  // Replaces the indices in place. A sum of 130000 gives mean 126, so index 125 becomes 1 and 126
  // becomes 0; a logo of one single index becomes all zeros.
  for (int i = 0; i < kLogoBitCount; ++i) logo[i] = logo[i] < mean ? 1 : 0;
  return StartupStatus::Ok;
}

}  // namespace

StartupStatus StartModule(WatermarkModule &module, const char *logoPath) {
  // Keeps a restart from leaking the old buffers. It also releases the seal keys, so they must be
  // set after the start.
  StopModule(module);
  if (!GrowBuffer(module.FrameBuffer, kInitialBufferCapacity) ||
      !GrowBuffer(module.StreamBuffer, kInitialBufferCapacity)) {
    StopModule(module);
    return StartupStatus::OutOfMemory;
  }
  StartupStatus status = ReadLogo(logoPath, module.LogoBits);
  if (status != StartupStatus::Ok) {
    StopModule(module);
    return status;
  }
  std::memset(module.WorkingBits, 0, sizeof module.WorkingBits);
  return StartupStatus::Ok;
}

void StopModule(WatermarkModule &module) {
  ReleaseBytes(module.FrameBuffer.data);
  ReleaseBytes(module.StreamBuffer.data);
  // Emptied so that a second stop does not free the same memory again.
  module.FrameBuffer = {};
  module.StreamBuffer = {};
  ReleaseCarrierLog(module.MapCarriers);
  ReleaseTamperGrid(module.MapGrid);
  ReleaseSealKeys(module.Seal);
}

}  // namespace quarn
