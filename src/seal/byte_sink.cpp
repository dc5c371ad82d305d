/*
 * Appends into one growing buffer; the first failure sticks and turns each later append or
 * overwrite into a no-op.
 */
#include "seal/byte_sink.h"

#include <cstring>

namespace quarn {

namespace {
// Manifests are kilobytes; a sink never holds more than a segment run.
constexpr size_t kMostSinkBytes = size_t{1} << 30;
}  // namespace

ByteSink::~ByteSink() { ReleaseBytes(buffer_.data); }

void ByteSink::Append(const void *bytes, size_t n) {
  if (failed_) return;
  // Subtracting keeps a huge n from wrapping the sum; size_ never passes the cap, so this cannot
  // underflow.
  if (n > kMostSinkBytes - size_) {
    failed_ = true;
    return;
  }
  const size_t needed = size_ + n;
  if (needed > size_t(buffer_.capacity)) {
    size_t grown = buffer_.capacity < 256 ? 256 : size_t(buffer_.capacity);
    while (grown < needed) grown *= 2;
    // needed is within the cap, so the clamped size still holds it and fits int32_t.
    if (grown > kMostSinkBytes) grown = kMostSinkBytes;
    if (!GrowBufferKeeping(buffer_, int32_t(grown), int32_t(size_))) {
      failed_ = true;
      return;
    }
  }
  if (n > 0) std::memcpy(buffer_.data + size_, bytes, n);
  size_ = needed;
}

void ByteSink::AppendBigEndian(uint64_t value, int bytes) {
  uint8_t out[8];
  for (int i = 0; i < bytes; ++i) {
    // bytes may be at most 8; 0x1234 in 2 bytes gives 0x12, 0x34.
    out[i] = uint8_t(value >> (8 * (bytes - 1 - i)));
  }
  Append(out, size_t(bytes));
}

void ByteSink::Overwrite(size_t at, const void *bytes, size_t n) {
  if (failed_ || at > size_ || n > size_ - at) return;
  std::memcpy(buffer_.data + at, bytes, n);
}

}  // namespace quarn
