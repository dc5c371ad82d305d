// Joining pieces of one Huffman-coded scan, each coded by a compressor of
// its own, into the scan that one compressor would have written. The codec
// pads each piece's last byte with 1-bits, so a piece's exact length comes
// from the code lengths of the tables it was coded with (F.1.2); the pieces
// are then moved to their bit offsets and the 0xFF stuffing redone
// (F.1.2.3), for the bytes where two pieces meet too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jpeg/codec_headers.h"

namespace quarn {

// The code length of each symbol of a DC or AC table; 0 for a symbol the
// table lacks.
struct CodeLengths {
  uint8_t bits[256];
};
void ReadCodeLengths(const JHUFF_TBL &table, CodeLengths &lengths);

struct ComponentCodes {
  CodeLengths dc;
  CodeLengths ac;
  bool endOfBlockEndsInZero;  // the AC table's EOB code ends with a 0-bit
};

constexpr int kEndOfBlock = 0x00;  // the AC symbol that ends a block early

// Whether the table's code for symbol (which it must have) ends with a
// 0-bit; the codes are the canonical ones of its lengths (C.2).
bool CodeEndsInZero(const JHUFF_TBL &table, int symbol);

// The bits that the codec writes for one block (natural order) after a
// block of the same component whose DC was previousDc.
int64_t BlockBits(const JCOEF *block, int previousDc, const ComponentCodes &codes);

// Removes the 0x00 stuffed after each 0xFF of from[0..n) and writes what is
// left at to, which may be from itself or lie before it. Returns its count.
size_t Unstuff(const uint8_t *from, size_t n, uint8_t *to);

// The 8 bits that start at bit `bit` of bytes[0..n) (most significant
// first); bits past the end read as 1, as the codec pads.
uint8_t ByteAtBit(const uint8_t *bytes, size_t n, int64_t bit);

// Makes bytes[0..count) the count whole bytes that start at bit `shift`
// (0..7) of bytes, in place; with a shift, bytes[count] is read too.
// Returns how many of them are 0xFF.
size_t ShiftToByte(uint8_t *bytes, size_t count, int shift);

// Copies from[0..n) to to with a 0x00 after each 0xFF; returns the bytes
// written, n plus the 0xFF among them.
size_t Stuff(const uint8_t *from, size_t n, uint8_t *to);

}  // namespace quarn
