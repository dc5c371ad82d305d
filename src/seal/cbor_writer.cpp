/*
 * Encodes items straight into the sink, which also keeps any failure. Array, Map and Tag write
 * only a head, so the caller must follow with exactly the items announced.
 */
#include "seal/cbor_writer.h"

#include <cstring>

namespace quarn {

// The type takes the top three bits: unsigned 500 becomes 0x19 0x01 0xF4.
void CborWriter::Head(int major, uint64_t value) {
  const uint8_t type = uint8_t(major << 5);
  if (value < 24) {
    sink_.AppendByte(uint8_t(type | value));
  } else if (value <= 0xFF) {
    sink_.AppendByte(type | 24);
    sink_.AppendBigEndian(value, 1);
  } else if (value <= 0xFFFF) {
    sink_.AppendByte(type | 25);
    sink_.AppendBigEndian(value, 2);
  } else if (value <= 0xFFFFFFFF) {
    sink_.AppendByte(type | 26);
    sink_.AppendBigEndian(value, 4);
  } else {
    sink_.AppendByte(type | 27);
    sink_.AppendBigEndian(value, 8);
  }
}

void CborWriter::Integer(int64_t value) {
  if (value >= 0) {
    Head(0, uint64_t(value));
  } else {
    // Adding 1 before negating keeps INT64_MIN from overflowing.
    Head(1, uint64_t(-(value + 1)));
  }
}

void CborWriter::Bytes(const uint8_t *bytes, size_t n) {
  Head(2, n);
  sink_.Append(bytes, n);
}

void CborWriter::Text(const char *text) {
  const size_t n = std::strlen(text);
  Head(3, n);
  sink_.Append(text, n);
}

}  // namespace quarn
