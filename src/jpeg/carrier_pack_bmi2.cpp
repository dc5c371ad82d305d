// The carrier pack without a loop over the carriers: four AVX2 masks in
// coefficient order, all taken from one vector of byte magnitudes, each
// compressed to carrier order by one PEXT; and the log's coefficient hook
// with it inlined.
#include "jpeg/carrier_pack.h"

#ifdef QUARN_X86_BMI2
#include "jpeg/carrier_lanes_avx2.h"
#include "jpeg/coefficient_hooks.h"

namespace quarn {

namespace {

// Thirty-two coefficients as bytes in coefficient order, each its
// magnitude capped at 254 or 255 as its parity is: every test the pack
// makes (above 3, 3, 4, odd) reads the same on the byte. The cap is
// unsigned, so that -32768, whose absolute value stays negative, counts as
// large and even.
QUARN_BMI2 inline __m256i CappedMagnitudes(const JCOEF *at) {
  const __m256i low = _mm256_abs_epi16(LoadCoefficients(at));
  const __m256i high = _mm256_abs_epi16(LoadCoefficients(at + 16));
  const __m256i one = _mm256_set1_epi16(1), cap = _mm256_set1_epi16(254);
  const __m256i lowCapped = _mm256_min_epu16(low, _mm256_or_si256(cap, _mm256_and_si256(low, one)));
  const __m256i highCapped = _mm256_min_epu16(high, _mm256_or_si256(cap, _mm256_and_si256(high, one)));
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lowCapped, highCapped), 0xD8);
}

QUARN_BMI2 inline uint64_t ByteBits(__m256i lanes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(lanes));
}

QUARN_BMI2 inline BlockCarriers Pack(const JCOEF *block) {
  uint64_t carriers = 0, shorts = 0, fours = 0, odd = 0;
  for (int k = 0; k < DCTSIZE2; k += 32) {
    const __m256i m = CappedMagnitudes(block + k);
    carriers |= ByteBits(_mm256_cmpeq_epi8(_mm256_max_epu8(m, _mm256_set1_epi8(4)), m)) << k;
    shorts |= ByteBits(_mm256_cmpeq_epi8(m, _mm256_set1_epi8(3))) << k;
    fours |= ByteBits(_mm256_cmpeq_epi8(m, _mm256_set1_epi8(4))) << k;
    // Each byte's low bit moved to its top, which movemask takes.
    odd |= ByteBits(_mm256_slli_epi16(m, 7)) << k;
  }
  bool afterLast = false;
  const uint64_t shortBefore = CarriersAfterShorts(carriers, shorts, afterLast);
  BlockCarriers packed;
  packed.count = __builtin_popcountll(carriers);
  packed.positions = carriers;
  packed.dc = block[0];
  packed.bits = _pext_u64(odd, carriers);
  packed.edges.lowest = _pext_u64(fours, carriers);
  packed.edges.shortBefore = _pext_u64(shortBefore, carriers) | AfterLastBit(afterLast, packed.count);
  return packed;
}

}  // namespace

QUARN_BMI2 BlockCarriers PackCarriers_BMI2(const JCOEF *block) { return Pack(block); }

QUARN_BMI2 void CountAndLogHook_BMI2(j_decompress_ptr cinfo, jpeg_component_info *component,
                                          JCOEFPTR block, JSAMPARRAY outputRows,
                                          JDIMENSION outputColumn) {
  CountAndLogPacked(cinfo, *component, Pack(block), outputRows, outputColumn);
}

}  // namespace quarn

#endif
