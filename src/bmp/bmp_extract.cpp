/*
 * Checks a BMP still for its watermark by reading the low bits of its pixel bytes. The first 160
 * bytes give the signature and the stored checksum; the rest are summed and counted as votes on
 * the logo bits in the same pass. Memory and disk input both become a BmpPixelSource, so
 * VerifyBmpSource treats them alike, leaving the decided bits, or noise after tampering, in the
 * module's ResultBits. OnlyPaddingDiffers is a separate pass that compares each byte with a known
 * logo instead of voting.
 */
#include "bmp/bmp_extract.h"

#include <cstring>

#include "bmp/bmp_format.h"
#include "bmp/bmp_pixel_rows.h"
#include "module/random.h"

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

// Bit i comes from byte 128 + i, least significant first: low bits 1, 0, 1 and then zeros give 5.
// pixels must hold at least 160 bytes.
uint32_t StoredChecksum(const uint8_t *pixels) {
  uint32_t stored = 0;
  for (int i = 0; i < kBmpChecksumBits; ++i) {
    stored |= static_cast<uint32_t>(pixels[kBmpSignatureBits + i] & 1) << i;
  }
  return stored;
}

// The votes of the bytes from 160 on and their sum, the checksum, counted a
// piece at a time in the same pass. Ones are counted per cycle position in
// bytes and moved into the table before they can reach 256; zeros follow
// from how many bytes each position has.
class BmpVoteCounter {
 public:
  // Pieces may end anywhere in the logo cycle, since counted_ carries the position over. With
  // counted_ at 1000 and n = 100, the first pass takes 24 bytes for positions 1000..1023 and the
  // second takes 76 from position 0.
  void Count(const uint8_t *bytes, int64_t n) {
    while (n > 0) {
      const auto position = static_cast<int>(counted_ % kLogoBitCount);
      const auto count = static_cast<int>(std::min<int64_t>(n, kLogoBitCount - position));
      checksum_ += countRow_(bytes, ones_ + position, count);
      bytes += count;
      n -= count;
      counted_ += count;
      // A pass adds at most one to each position.
      if (++passes_ == 255) MoveOnes();
    }
  }

  // The ones still held in bytes must reach the table before zeros are derived from them. After
  // 2500 bytes, positions 0..451 have had 3 votes and the others 2, because 2500 = 2 x 1024 + 452.
  uint32_t Finish(VoteTable &table) {
    MoveOnes();
    for (int k = 0; k < kLogoBitCount; ++k) {
      const auto bytesAtK = static_cast<int32_t>(counted_ / kLogoBitCount +
                                                 (k < counted_ % kLogoBitCount ? 1 : 0));
      table_.entries[k].zeros = bytesAtK - table_.entries[k].ones;
    }
    table = table_;
    return checksum_;
  }

 private:
  void MoveOnes() {
    for (int k = 0; k < kLogoBitCount; ++k) table_.entries[k].ones += ones_[k];
    std::memset(ones_, 0, sizeof ones_);
    passes_ = 0;
  }

  const CountBmpRowFunction countRow_ = CountBmpRowAtLevel(gCpuLevel);
  VoteTable table_{};
  uint8_t ones_[kLogoBitCount] = {};
  int passes_ = 0;
  uint32_t checksum_ = 0;
  int64_t counted_ = 0;
};

void Hand(const PixelSink *sink, const uint8_t *bytes, int64_t n) {
  if (sink != nullptr) sink->take(sink->context, bytes, static_cast<size_t>(n));
}

}  // namespace

bool BmpPixelsOnDisk(WatermarkModule &module, ReadableFile &file, int64_t unit,
                     BmpPixelSource &source) {
  const int64_t n = std::max<int64_t>(file.length - kBmpHeaderBytes, 0);
  // A still of 5000 pixel bytes needs room for 5000, not for a whole piece.
  const int64_t room = std::min(n, std::max(unit, kBmpPieceBytes));
  // A row is at most the pixel bytes, so the room stays within the file's size.
  if (room > INT32_MAX || !GrowBuffer(module.FrameBuffer, static_cast<int32_t>(room))) {
    return false;
  }
  source = BmpPixelSource{};
  source.n = n;
  source.file = &file;
  source.room = module.FrameBuffer.data;
  // The buffer's full capacity sets the piece size, even where it exceeds the room asked for. The
  // source borrows both buffer and file, so FrameBuffer must not be regrown, nor the file closed,
  // while it is in use.
  source.roomBytes = module.FrameBuffer.capacity;
  return true;
}

Extraction VerifyBmpSource(WatermarkModule &module, const BmpPixelSource &source,
                           VoteTable *votes, const PixelSink *sink) {
  const int64_t n = source.n;
  if (n > INT32_MAX - kBmpHeaderBytes) return BmpFailure(ExtractStatus::Unreadable);
  // Too short to hold the signature and checksum fields: not one of ours.
  const int64_t fields = std::min<int64_t>(n, kBmpLogoStart);
  // A copy, because the next read from disk overwrites the source's room while the stored checksum
  // is still needed at the end.
  uint8_t head[kBmpLogoStart] = {};
  if (!ReadBmpPixels(source, 0, fields, 1, [&](int64_t at, const uint8_t *bytes, int64_t count) {
        std::memcpy(head + at, bytes, static_cast<size_t>(count));
      })) {
    return BmpFailure(ExtractStatus::Unreadable);
  }
  Hand(sink, head, fields);
  const bool ours = n >= kBmpLogoStart && CarriesSignature(head);
  // With a sink the pass goes on without a signature, so that the sink gets the remaining bytes
  // too; they are then not counted.
  if (!ours && sink == nullptr) return BmpFailure(ExtractStatus::NoSignature);
  BmpVoteCounter counter;
  const bool read = ReadBmpPixels(source, fields, n, 1, [&](int64_t, const uint8_t *bytes,
                                                            int64_t count) {
    if (ours) counter.Count(bytes, count);
    Hand(sink, bytes, count);
  });
  if (!read) return BmpFailure(ExtractStatus::Unreadable);
  if (!ours) return BmpFailure(ExtractStatus::NoSignature);

  Extraction result{module.ResultBits, 0, ExtractStatus::Intact};
  VoteTable table;
  if (StoredChecksum(head) != counter.Finish(table)) {
    result = {module.ResultBits, 1, ExtractStatus::ChecksumMismatch};
  }
  // The checksum outranks the votes: after a mismatch the status stays ChecksumMismatch, whatever
  // VoteDecision returns.
  if (VoteDecision(table, module.ResultBits) && result.tamper == 0) {
    result = {module.ResultBits, 1, ExtractStatus::MixedVotes};
  }
  // Noise replaces the decided bits of a still found tampered, while votes still receives the true
  // counts.
  if (result.tamper != 0) FillWithNoise(module.ResultBits);
  if (votes != nullptr) *votes = table;
  return result;
}

Extraction VerifyBmpPixels(WatermarkModule &module, const uint8_t *pixels,
                           int64_t n, VoteTable *votes) {
  return VerifyBmpSource(module, BmpPixelsInMemory(pixels, n), votes);
}

Extraction ExtractBmpFromMemory(WatermarkModule &module, const uint8_t *file,
                                int64_t length, VoteTable *votes) {
  // Keeps the pixel byte count from going negative. The header's own fields are not looked at.
  if (length < kBmpHeaderBytes) return BmpFailure(ExtractStatus::NoSignature);
  return VerifyBmpPixels(module, file + kBmpHeaderBytes,
                         length - kBmpHeaderBytes, votes);
}

Extraction ExtractBmp(WatermarkModule &module, const char *path) {
  ReadableFile file;
  if (!PlatformOpenForReading(path, file)) {
    return BmpFailure(ExtractStatus::Unreadable);
  }
  BmpPixelSource source;
  // Stands if BmpPixelsOnDisk fails; the other branches replace it. Files under 54 + 160 = 214
  // bytes are answered without a read, and each outcome after opening reaches PlatformClose.
  Extraction result = BmpFailure(ExtractStatus::OutOfMemory);
  if (file.length > INT32_MAX) {
    result = BmpFailure(ExtractStatus::Unreadable);
  } else if (file.length - kBmpHeaderBytes < kBmpLogoStart) {
    result = BmpFailure(ExtractStatus::NoSignature);
  } else if (BmpPixelsOnDisk(module, file, 1, source)) {
    result = VerifyBmpSource(module, source);
  }
  PlatformClose(file);
  return result;
}

bool OnlyPaddingDiffers(const BmpPixelSource &source, int32_t width, int32_t height,
                        int64_t stride, const uint8_t *logoBits) {
  const int64_t rowBytes = int64_t{3} * width;
  // Rows without padding have nothing that could differ in this way, and the rows must fill the
  // pixel bytes exactly for p % stride to find the padding.
  if (stride == rowBytes || stride * height != source.n || source.n < kBmpLogoStart) {
    return false;
  }
  uint32_t stored = 0;
  uint32_t sum = 0;  // the checksum, padding taken as its marks
  bool marked = true;
  const bool read = ReadBmpPixels(source, 0, source.n, stride, [&](int64_t at,
                                                                  const uint8_t *bytes,
                                                                  int64_t count) {
    if (at == 0) stored = StoredChecksum(bytes);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t p = at + i;
      if (p < kBmpLogoStart) continue;
      // At width 5 a row has 15 pixel bytes and a stride of 16. Byte 175 is then padding, as 175 %
      // 16 = 15, and adds just logo bit 15 to the sum, whatever value it holds now.
      const uint8_t mark = logoBits[(p - kBmpLogoStart) % kLogoBitCount] & 1;
      if (p % stride >= rowBytes) {
        sum += mark;
      } else {
        sum += bytes[i];
        marked = marked && (bytes[i] & 1) == mark;
      }
    }
  });
  return read && marked && sum == stored;
}

}  // namespace quarn
