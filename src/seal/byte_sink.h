// A growing run of bytes for the manifest's writers, its room from the
// engine's allocation point. A write that finds no memory marks the sink
// failed and is dropped, so a writer checks once, at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/module_memory.h"

namespace quarn {

class ByteSink {
 public:
  ByteSink() = default;
  ByteSink(const ByteSink &) = delete;
  ByteSink &operator=(const ByteSink &) = delete;
  ~ByteSink();

  void Append(const void *bytes, size_t n);
  void AppendByte(uint8_t byte) { Append(&byte, 1); }
  void AppendBigEndian(uint64_t value, int bytes);
  // Rewrites bytes already written, from offset at on.
  void Overwrite(size_t at, const void *bytes, size_t n);

  const uint8_t *data() const { return buffer_.data; }
  uint8_t *data() { return buffer_.data; }
  size_t size() const { return size_; }
  bool failed() const { return failed_; }

 private:
  ByteBuffer buffer_;
  size_t size_ = 0;
  bool failed_ = false;
};

}  // namespace quarn
