/*
 * Measures coded blocks in bits and moves coded bytes to other bit positions. ReadCodeLengths
 * turns a table into the lengths that BlockBits adds up, so a size is known without coding
 * anything. Unstuff has to run before ByteAtBit or ShiftToByte, since stuffed zeros are no part of
 * the bit string, and Stuff comes last.
 */
#include "jpeg/entropy_join.h"

#include <cstdlib>
#include <cstring>

namespace quarn {

namespace {

// The magnitude category of a value: the bits of its absolute value.
inline int Category(int value) {
  const unsigned magnitude = static_cast<unsigned>(std::abs(value));
  // __builtin_clz is undefined for 0, so 0 is answered apart; -5 gives 32 - 29 = 3.
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

constexpr int kZeroRun = 0xF0;  // sixteen zeros

}  // namespace

void ReadCodeLengths(const JHUFF_TBL &table, CodeLengths &lengths) {
  std::memset(lengths.bits, 0, sizeof lengths.bits);
  int symbol = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length] && symbol < 256; ++i) {
      lengths.bits[table.huffval[symbol++]] = static_cast<uint8_t>(length);
    }
  }
}

// Counts through the canonical codes: after 00 and 01 of length 2, the first code of length 3 is 2
// << 1, binary 100.
bool CodeEndsInZero(const JHUFF_TBL &table, int symbol) {
  unsigned code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length]; ++i, ++code, ++index) {
      if (index < 256 && table.huffval[index] == symbol) return (code & 1) == 0;
    }
    code <<= 1;
  }
  return false;
}

int64_t BlockBits(const JCOEF *block, int previousDc, const ComponentCodes &codes) {
  const int dcCategory = Category(block[0] - previousDc);
  int64_t bits = codes.dc.bits[dcCategory] + dcCategory;
  int run = 0;
  for (int k = 1; k < DCTSIZE2; ++k) {
    const int value = block[jpeg_natural_order[k]];
    if (value == 0) {
      ++run;
      continue;
    }
    // A symbol's run field holds at most 15: 35 zeros before a 3 cost two kZeroRun codes, then
    // symbol 0x32 and 2 value bits.
    for (; run > 15; run -= 16) bits += codes.ac.bits[kZeroRun];
    const int category = Category(value);
    bits += codes.ac.bits[(run << 4) + category] + category;
    run = 0;
  }
  // One code covers all trailing zeros; a block whose last coefficient is nonzero gets none.
  if (run > 0) bits += codes.ac.bits[kEndOfBlock];
  return bits;
}

size_t Unstuff(const uint8_t *from, size_t n, uint8_t *to) {
  // Runs up to each 0xFF move as a whole: the marks are rare.
  size_t out = 0;
  size_t at = 0;
  while (at < n) {
    const auto *mark = static_cast<const uint8_t *>(std::memchr(from + at, 0xFF, n - at));
    const size_t run = (mark == nullptr ? n : static_cast<size_t>(mark - from) + 1) - at;
    std::memmove(to + out, from + at, run);
    out += run;
    // Skipped without a look, so the input may hold no markers; a final 0xFF leaves at at n + 1,
    // which ends the loop.
    at += run + (mark != nullptr ? 1 : 0);  // the stuffed 0x00
  }
  return out;
}

uint8_t ByteAtBit(const uint8_t *bytes, size_t n, int64_t bit) {
  const auto at = static_cast<size_t>(bit >> 3);
  const int shift = static_cast<int>(bit & 7);
  const unsigned high = at < n ? bytes[at] : 0xFF;
  const unsigned low = at + 1 < n ? bytes[at + 1] : 0xFF;
  // The cast drops the bits before the start: A5 3C at bit 4 gives 0x53.
  return static_cast<uint8_t>(((high << 8 | low) << shift) >> 8);
}

size_t ShiftToByte(uint8_t *bytes, size_t count, int shift) {
  size_t marks = 0;
  if (shift == 0) {
    for (size_t i = 0; i < count; ++i) marks += bytes[i] == 0xFF;
    return marks;
  }
  // Byte i reads bytes i and i + 1 before byte i + 1 is written.
  for (size_t i = 0; i < count; ++i) {
    const auto value = static_cast<uint8_t>(bytes[i] << shift | bytes[i + 1] >> (8 - shift));
    bytes[i] = value;
    marks += value == 0xFF;
  }
  return marks;
}

// The output can reach 2n bytes, and memcpy requires that to does not overlap from.
size_t Stuff(const uint8_t *from, size_t n, uint8_t *to) {
  size_t out = 0;
  size_t at = 0;
  while (at < n) {
    const auto *mark = static_cast<const uint8_t *>(std::memchr(from + at, 0xFF, n - at));
    const size_t run = (mark == nullptr ? n : static_cast<size_t>(mark - from) + 1) - at;
    std::memcpy(to + out, from + at, run);
    out += run;
    at += run;
    if (mark != nullptr) to[out++] = 0;
  }
  return out;
}

}  // namespace quarn
