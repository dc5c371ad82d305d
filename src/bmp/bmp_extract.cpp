#include "bmp/bmp_extract.h"

#include <algorithm>
#include <cstring>

#include "bmp/bmp_format.h"
#include "bmp/bmp_pixel_rows.h"
#include "module/random.h"
#include "module/vote_table.h"
#include "platform/platform.h"

namespace quarn {

namespace {

constexpr Extraction BmpFailure(ExtractStatus status) {
  return Extraction{nullptr, kBmpFailureTamper, status};
}

bool CarriesSignature(const uint8_t *pixels) {
  for (int p = 0; p < kBmpSignatureBits; ++p) {
    if ((pixels[p] & 1) != BmpSignature[p]) return false;
  }
  return true;
}

uint32_t StoredChecksum(const uint8_t *pixels) {
  uint32_t stored = 0;
  for (int i = 0; i < kBmpChecksumBits; ++i) {
    stored |= static_cast<uint32_t>(pixels[kBmpSignatureBits + i] & 1) << i;
  }
  return stored;
}

// Counts the votes of bytes 160..n into table and returns their sum, the
// checksum, in the same pass. Ones are counted per cycle position in bytes
// and moved into the table before they can reach 256; zeros follow from how
// many bytes each position has.
uint32_t CountBmpVotes(const uint8_t *pixels, int32_t n, VoteTable &table) {
  table = {};
  const CountBmpRowFunction countRow = CountBmpRowAtLevel(gCpuLevel);
  uint8_t ones[kLogoBitCount] = {};
  int rowsCounted = 0;
  uint32_t checksum = 0;
  for (int32_t p = kBmpLogoStart; p < n;) {
    const int32_t count = std::min<int32_t>(n - p, kLogoBitCount);
    checksum += countRow(pixels + p, ones, count);
    p += count;
    if (++rowsCounted == 255 || p == n) {
      for (int k = 0; k < kLogoBitCount; ++k) table.entries[k].ones += ones[k];
      std::memset(ones, 0, sizeof ones);
      rowsCounted = 0;
    }
  }
  const int32_t logoBytes = n - kBmpLogoStart;
  for (int k = 0; k < kLogoBitCount; ++k) {
    const int32_t bytesAtK =
        logoBytes / kLogoBitCount + (k < logoBytes % kLogoBitCount ? 1 : 0);
    table.entries[k].zeros = bytesAtK - table.entries[k].ones;
  }
  return checksum;
}

}  // namespace

Extraction VerifyBmpPixels(WatermarkModule &module, const uint8_t *pixels,
                           int64_t n, VoteTable *votes) {
  // Too short to hold the signature and checksum fields: not one of ours.
  if (n < kBmpLogoStart) return BmpFailure(ExtractStatus::NoSignature);
  if (n > INT32_MAX - kBmpHeaderBytes) return BmpFailure(ExtractStatus::Unreadable);
  if (!CarriesSignature(pixels)) return BmpFailure(ExtractStatus::NoSignature);

  const auto count = static_cast<int32_t>(n);
  Extraction result{module.ResultBits, 0, ExtractStatus::Intact};
  VoteTable table;
  if (StoredChecksum(pixels) != CountBmpVotes(pixels, count, table)) {
    result = {module.ResultBits, 1, ExtractStatus::ChecksumMismatch};
  }
  if (VoteDecision(table, module.ResultBits) && result.tamper == 0) {
    result = {module.ResultBits, 1, ExtractStatus::MixedVotes};
  }
  if (result.tamper != 0) FillWithNoise(module.ResultBits);
  if (votes != nullptr) *votes = table;
  return result;
}

Extraction ExtractBmpFromMemory(WatermarkModule &module, const uint8_t *file,
                                int64_t length, VoteTable *votes) {
  if (length < kBmpHeaderBytes) return BmpFailure(ExtractStatus::NoSignature);
  return VerifyBmpPixels(module, file + kBmpHeaderBytes,
                         length - kBmpHeaderBytes, votes);
}

Extraction ExtractBmp(WatermarkModule &module, const char *path) {
  ReadableFile file;
  if (!PlatformOpenForReading(path, file)) {
    return BmpFailure(ExtractStatus::Unreadable);
  }
  const int64_t n = file.length - kBmpHeaderBytes;
  Extraction result = BmpFailure(ExtractStatus::NoSignature);
  if (file.length > INT32_MAX) {
    result = BmpFailure(ExtractStatus::Unreadable);
  } else if (n >= kBmpLogoStart) {
    if (!GrowBuffer(module.FrameBuffer, static_cast<int32_t>(n))) {
      result = BmpFailure(ExtractStatus::OutOfMemory);
    } else if (!PlatformReadAt(file, kBmpHeaderBytes, module.FrameBuffer.data,
                               static_cast<size_t>(n))) {
      result = BmpFailure(ExtractStatus::Unreadable);
    } else {
      result = VerifyBmpPixels(module, module.FrameBuffer.data, n);
    }
  }
  PlatformClose(file);
  return result;
}

}  // namespace quarn

