// The tables the encoder writes: the codec's Annex K quantization tables
// scaled for a quality, and its four standard Huffman tables.
#pragma once

#include <cstdint>

namespace quarn {

struct HuffmanTable {
  uint8_t counts[16];   // codes of length 1..16
  uint8_t values[256];  // the symbols, as many as the counts add up to
  int valueCount;
};

struct StandardTables {
  int quality;                // 1..100, or 0 when no quality matched
  uint16_t luminance[64];     // in natural order; valid when quality > 0
  uint16_t chrominance[64];
  HuffmanTable huffman[4];    // DC 0, AC 0, DC 1, AC 1
};

// Fills tables with the codec's standard Huffman tables and finds the
// quality whose scaled tables equal the given ones (64 entries each in
// natural order; either may be null, which matches no quality). False when
// the codec fails (out of memory).
bool FindStandardTables(const uint16_t *luminance, const uint16_t *chrominance,
                        StandardTables &tables);

}  // namespace quarn
