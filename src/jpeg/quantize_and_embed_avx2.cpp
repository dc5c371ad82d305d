// AVX2 embedding: a block's carriers take their bits in vector lanes, so
// that the cost does not follow the number of carriers and no branch
// depends on it.
#include "jpeg/quantize_and_embed.h"

#ifdef QUARN_X86_SIMD
#include <cstring>

#include "jpeg/carrier_lanes_avx2.h"

namespace quarn {

namespace {

// The most carriers whose bits one 16-byte window holds.
constexpr int kWindowBits = 16;
// Up to this many carriers, the walk is the cheaper way.
constexpr int kFewestForLanes = 3;

// Byte lanes of 0 or 1 summed from the start of each 8-byte group, the lane
// itself excluded.
QUARN_AVX2 inline __m256i CountBeforeInGroup(__m256i ones) {
  __m256i sum = _mm256_add_epi8(ones, _mm256_slli_epi64(ones, 8));
  sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 16));
  sum = _mm256_add_epi8(sum, _mm256_slli_epi64(sum, 32));
  return _mm256_sub_epi8(sum, ones);
}

// Byte g of the result: the set bits of mask below bit 8g.
inline uint64_t CountBeforeEachByte(uint64_t mask) {
  uint64_t p = mask - ((mask >> 1) & 0x5555555555555555u);
  p = (p & 0x3333333333333333u) + ((p >> 2) & 0x3333333333333333u);
  p = (p + (p >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return (p * 0x0101010101010101u) << 8;
}

// Word lanes of one step away from zero where step is 1.
QUARN_AVX2 inline __m256i Stepped(__m256i v, __m256i step) {
  const __m256i sign = _mm256_srai_epi16(v, 15);
  return _mm256_add_epi16(v, _mm256_sub_epi16(_mm256_xor_si256(step, sign), sign));
}

}  // namespace

QUARN_AVX2 void EmbedInBlock_AVX2(JCOEF *block, const uint8_t *bits, int32_t &cursor) {
  __m256i v[4], carrier[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = LoadCoefficients(block + 16 * i);
    carrier[i] = CarrierLanes(v[i]);
  }
  const __m256i low = PackedInOrder(carrier[0], carrier[1]);
  const __m256i high = PackedInOrder(carrier[2], carrier[3]);
  const uint64_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
                        uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
  const int count = __builtin_popcountll(mask);
  // The lanes cost the same for any count; a few carriers walk faster.
  if (count <= kFewestForLanes || count > kWindowBits) {
    cursor = static_cast<int32_t>(
        EmbedCarriersInTurn(block, mask, bits, static_cast<uint32_t>(cursor)));
    return;
  }

  // Each carrier's rank among the block's carriers: those before it in its
  // 8-byte group plus those in the groups before.
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i before = _mm256_set1_epi64x(static_cast<long long>(CountBeforeEachByte(mask)));
  const __m256i groupsLow = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                             2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i groupsHigh = _mm256_add_epi8(groupsLow, _mm256_set1_epi8(4));
  const __m256i rankLow = _mm256_add_epi8(CountBeforeInGroup(_mm256_and_si256(low, one)),
                                          _mm256_shuffle_epi8(before, groupsLow));
  const __m256i rankHigh = _mm256_add_epi8(CountBeforeInGroup(_mm256_and_si256(high, one)),
                                           _mm256_shuffle_epi8(before, groupsHigh));

  // The bits of the next sixteen carriers, 1 where the byte is 1.
  const auto at = static_cast<uint32_t>(cursor);
  uint8_t next[kWindowBits];
  if (at + kWindowBits <= kLogoBitCount) {
    std::memcpy(next, bits + at, kWindowBits);
  } else {
    const uint32_t tail = kLogoBitCount - at;
    std::memcpy(next, bits + at, tail);
    std::memcpy(next + tail, bits, kWindowBits - tail);
  }
  const __m256i window = _mm256_and_si256(
      _mm256_cmpeq_epi8(
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(next))),
          one),
      one);
  const __m256i wantedLow = _mm256_shuffle_epi8(window, rankLow);
  const __m256i wantedHigh = _mm256_shuffle_epi8(window, rankHigh);
  const __m256i wanted[4] = {_mm256_cvtepu8_epi16(_mm256_castsi256_si128(wantedLow)),
                             _mm256_cvtepu8_epi16(_mm256_extracti128_si256(wantedLow, 1)),
                             _mm256_cvtepu8_epi16(_mm256_castsi256_si128(wantedHigh)),
                             _mm256_cvtepu8_epi16(_mm256_extracti128_si256(wantedHigh, 1))};

  // A carrier whose low bit differs from its bit moves one step from zero.
  const __m256i lowBit = _mm256_set1_epi16(1);
  for (int i = 0; i < 4; ++i) {
    const __m256i step = _mm256_and_si256(
        _mm256_and_si256(_mm256_xor_si256(v[i], wanted[i]), lowBit), carrier[i]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(block + 16 * i), Stepped(v[i], step));
  }
  cursor = static_cast<int32_t>((at + static_cast<uint32_t>(count)) & (kLogoBitCount - 1));
}

}  // namespace quarn

#endif
