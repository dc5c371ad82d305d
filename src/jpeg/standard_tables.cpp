/*
 * Recovers the quality behind a pair of quantization tables by having the codec build its own
 * tables for one quality after another and comparing. The temporary compressor only builds tables
 * and compresses no image. Codec errors come back through setjmp, and both exits destroy the
 * compressor.
 */
#include "jpeg/standard_tables.h"

#include <algorithm>
#include <cstring>

#include "jpeg/codec_error.h"
#include "jpeg/codec_memory_faults.h"

namespace quarn {

namespace {

void CopyHuffmanTable(const JHUFF_TBL *from, HuffmanTable &to) {
  // The codec leaves bits[0] unused, so the count for length 1 is bits[1]. The standard luminance
  // DC counts add up to 12 symbols.
  std::memcpy(to.counts, from->bits + 1, sizeof to.counts);
  to.valueCount = 0;
  for (uint8_t count : to.counts) to.valueCount += count;
  std::memcpy(to.values, from->huffval, sizeof to.values);
}

bool Equal(const JQUANT_TBL *codecTable, const uint16_t *table) {
  return table != nullptr &&
         std::equal(table, table + DCTSIZE2, codecTable->quantval);
}

// The codec sets its tables up the way the encoder has it do: RGB input,
// defaults, then each quality with baseline forced.
void ReadTables(jpeg_compress_struct &codec, const uint16_t *luminance,
                const uint16_t *chrominance, StandardTables &tables) {
  // jpeg_set_defaults reads the input color space, so that is set first.
  codec.input_components = 3;
  codec.in_color_space = JCS_RGB;
  jpeg_set_defaults(&codec);
  CopyHuffmanTable(codec.dc_huff_tbl_ptrs[0], tables.huffman[0]);
  CopyHuffmanTable(codec.ac_huff_tbl_ptrs[0], tables.huffman[1]);
  CopyHuffmanTable(codec.dc_huff_tbl_ptrs[1], tables.huffman[2]);
  CopyHuffmanTable(codec.ac_huff_tbl_ptrs[1], tables.huffman[3]);
  // The lowest quality that matches both tables wins; without a match, quality keeps the 0 it was
  // cleared to.
  for (int quality = 1; quality <= 100; ++quality) {
    jpeg_set_quality(&codec, quality, TRUE);
    if (Equal(codec.quant_tbl_ptrs[0], luminance) &&
        Equal(codec.quant_tbl_ptrs[1], chrominance)) {
      tables.quality = quality;
      std::copy_n(luminance, DCTSIZE2, tables.luminance);
      std::copy_n(chrominance, DCTSIZE2, tables.chrominance);
      return;
    }
  }
}

}  // namespace

bool FindStandardTables(const uint16_t *luminance, const uint16_t *chrominance,
                        StandardTables &tables) {
  tables = {};
  CodecErrorManager errors;
  jpeg_compress_struct codec{};
  // Set before creation, which can already fail; the zeroed codec then gives the destroy call a
  // null memory manager, which it accepts.
  codec.err = StartCodecErrors(errors);
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_compress(&codec);
    return false;
  }
  jpeg_create_compress(&codec);
  codec.mem->max_memory_to_use = kCodecMemoryLimit;
  WatchCodecAllocations(reinterpret_cast<j_common_ptr>(&codec));
  ReadTables(codec, luminance, chrominance, tables);
  jpeg_destroy_compress(&codec);
  return true;
}

}  // namespace quarn
