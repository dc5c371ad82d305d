// CBOR (RFC 8949) as the manifest writes it: definite lengths and the
// shortest head for every number, so that the same claim always encodes to
// the same bytes. Reading CBOR is libcbor's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "seal/byte_sink.h"

namespace quarn {

class CborWriter {
 public:
  explicit CborWriter(ByteSink &sink) : sink_(sink) {}

  void Unsigned(uint64_t value) { Head(0, value); }
  void Integer(int64_t value);
  void Bytes(const uint8_t *bytes, size_t n);
  void Text(const char *text);
  void Array(size_t count) { Head(4, count); }
  void Map(size_t count) { Head(5, count); }
  void Tag(uint64_t tag) { Head(6, tag); }
  void Null() { sink_.AppendByte(0xF6); }
  // An item encoded elsewhere, as it is.
  void Encoded(const uint8_t *bytes, size_t n) { sink_.Append(bytes, n); }

 private:
  void Head(int major, uint64_t value);
  ByteSink &sink_;
};

}  // namespace quarn
