// The portable and the dispatched carrier masks and carrier-log packs
// against the rules written out plainly, and the dispatched block rules against the embedding
// and counting rules over every 16-bit value. CTest runs these once for each
// level of QUARN_CPU.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jpeg/coefficient_hooks.h"
#include "jpeg/quantize_and_embed.h"

namespace quarn {
namespace {

bool IsCarrierByRule(int v) { return v > 3 || v < -3; }

struct MaskVariant {
  std::string name;
  CarrierMaskFunction mask;
  CarrierPackFunction pack;
};

// The portable versions and the ones this run chooses.
std::vector<MaskVariant> MaskVariants() {
  std::vector<MaskVariant> variants = {{"portable", CarrierMask_C, PackCarriers_C}};
  if (gCpuLevel != CpuLevel::Portable) {
    variants.push_back({CpuLevelName(gCpuLevel), CarrierMaskAtLevel(gCpuLevel),
                        CarrierPackAtLevel(gCpuLevel)});
  }
  return variants;
}

// The carrier log's pack written out plainly, one coefficient at a time.
BlockCarriers PackedByRule(const JCOEF *block) {
  BlockCarriers packed;
  packed.dc = block[0];
  bool shortPending = false;
  for (int k = 0; k < DCTSIZE2; ++k) {
    const int v = block[k];
    if (v == 3 || v == -3) shortPending = true;
    if (!IsCarrierByRule(v)) continue;
    const uint64_t at = uint64_t{1} << packed.count;
    packed.positions |= uint64_t{1} << k;
    if ((v < 0 ? -v : v) % 2 == 1) packed.bits |= at;
    if (v == 4 || v == -4) packed.edges.lowest |= at;
    if (shortPending) packed.edges.shortBefore |= at;
    shortPending = false;
    ++packed.count;
  }
  if (shortPending) packed.edges.shortBefore |= uint64_t{1} << packed.count;
  return packed;
}

using Block = std::vector<JCOEF>;

Block Filled(JCOEF v) { return Block(DCTSIZE2, v); }

Block Random(std::mt19937 &random, int low, int high) {
  std::uniform_int_distribution<int> value(low, high);
  Block block(DCTSIZE2);
  for (JCOEF &v : block) v = static_cast<JCOEF>(value(random));
  return block;
}

// Blocks around the carrier bounds, the ends of the 16-bit range and the
// byte magnitudes a vector pack caps values at (254, 255), each value at
// every position, and random blocks dense and sparse in carriers.
std::vector<Block> MaskCases() {
  std::vector<Block> blocks = {Filled(0),     Filled(4),      Filled(-4),
                               Filled(3),     Filled(-3),     Filled(32767),
                               Filled(-32768)};
  for (JCOEF v : {4, -4, 3, -3, 253, -254, 255, -256, 257, 32767, -32768}) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      Block single = Filled(v == 3 || v == -3 ? 4 : 0);
      single[k] = v;
      blocks.push_back(single);
    }
  }
  Block alternating(DCTSIZE2);
  for (int k = 0; k < DCTSIZE2; ++k) {
    alternating[k] = static_cast<JCOEF>(k % 4 == 0 ? -32768 : k % 4 == 1 ? 3 : k % 4 == 2 ? -4 : 32767);
  }
  blocks.push_back(alternating);
  std::mt19937 random(1);
  for (int i = 0; i < 200; ++i) blocks.push_back(Random(random, -6, 6));
  // Runs of shorts between the carriers, and after the last.
  for (int i = 0; i < 200; ++i) blocks.push_back(Random(random, -4, 4));
  for (int i = 0; i < 200; ++i) blocks.push_back(Random(random, -32768, 32767));
  return blocks;
}

// The codec's blocks are aligned; neither the masks nor the packs may
// depend on it.
template <typename Check>
void AtEveryAlignment(const std::vector<Block> &blocks, Check check) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (int offset : {0, 1, 3}) {
      Block shifted(offset, 0);
      shifted.insert(shifted.end(), blocks[i].begin(), blocks[i].end());
      SCOPED_TRACE(testing::Message() << "block " << i << " offset " << offset);
      check(blocks[i].data(), shifted.data() + offset);
    }
  }
}

TEST(CarrierMask, EveryVersionMarksExactlyTheCarriersAtAnyAddress) {
  for (const MaskVariant &variant : MaskVariants()) {
    SCOPED_TRACE(variant.name);
    AtEveryAlignment(MaskCases(), [&variant](const JCOEF *block, const JCOEF *at) {
      uint64_t expected = 0;
      for (int k = 0; k < DCTSIZE2; ++k) expected |= uint64_t{IsCarrierByRule(block[k])} << k;
      ASSERT_EQ(expected, variant.mask(at));
    });
  }
}

TEST(CarrierMask, EveryVersionPacksBitsEdgesPositionsAndDcAsTheRuleDoesAtAnyAddress) {
  for (const MaskVariant &variant : MaskVariants()) {
    SCOPED_TRACE(variant.name);
    AtEveryAlignment(MaskCases(), [&variant](const JCOEF *block, const JCOEF *at) {
      const BlockCarriers expected = PackedByRule(block), actual = variant.pack(at);
      ASSERT_EQ(expected.count, actual.count);
      ASSERT_EQ(expected.bits, actual.bits);
      ASSERT_EQ(expected.edges.lowest, actual.edges.lowest);
      ASSERT_EQ(expected.edges.shortBefore, actual.edges.shortBefore);
      ASSERT_EQ(expected.positions, actual.positions);
      ASSERT_EQ(expected.dc, actual.dc);
    });
  }
}

// Every 16-bit value as coefficients of consecutive blocks, each block with
// a run of non-carriers too, so that the cursor wraps many times.
std::vector<Block> EveryValue() {
  std::vector<Block> blocks;
  Block block;
  for (int v = -32768; v <= 32767; ++v) {
    block.push_back(static_cast<JCOEF>(v));
    if (block.size() == 48) {
      for (int k = 48; k < DCTSIZE2; ++k) block.push_back(static_cast<JCOEF>(k % 7 - 3));
      blocks.push_back(block);
      block.clear();
    }
  }
  block.resize(DCTSIZE2, 0);
  blocks.push_back(block);
  return blocks;
}

// The embedding rule with its branches, stored in 16 bits as the codec
// stores it. The codec's quantized values lie within +-1024, so only this
// test reaches the wrap at the ends of the range.
JCOEF EmbeddedByRule(int q, int bit) {
  if (q > 3 && q % 2 != bit) return static_cast<JCOEF>(q + 1);
  if (q < -3 && (-q) % 2 != bit) return static_cast<JCOEF>(q - 1);
  return static_cast<JCOEF>(q);
}

TEST(CarrierBlockRules, EmbeddingMatchesTheRuleForEveryValueAndBit) {
  // Bytes other than 1 are bit 0.
  std::vector<uint8_t> bits(kLogoBitCount);
  std::mt19937 random(2);
  for (uint8_t &b : bits) b = static_cast<uint8_t>(random() % 3);
  for (const std::vector<uint8_t> &sequence :
       {bits, std::vector<uint8_t>(kLogoBitCount, 0), std::vector<uint8_t>(kLogoBitCount, 1)}) {
    int32_t cursor = 1000, expectedCursor = 1000;
    for (const Block &original : EveryValue()) {
      Block expected = original;
      for (JCOEF &q : expected) {
        if (!IsCarrierByRule(q)) continue;
        q = EmbeddedByRule(q, sequence[expectedCursor] == 1);
        expectedCursor = (expectedCursor + 1) % kLogoBitCount;
      }
      Block actual = original;
      EmbedInBlockAtLevel(gCpuLevel)(actual.data(), sequence.data(), cursor);
      ASSERT_EQ(expected, actual);
      ASSERT_EQ(expectedCursor, cursor);
    }
  }
}

// Blocks of few carriers at random places, as quantized pictures have them,
// from every cursor, so that the vector embedding meets each carrier count
// around its window of sixteen bits and every wrap of the cursor.
TEST(CarrierBlockRules, EmbeddingMatchesTheRuleOnSparseBlocksFromEveryCursor) {
  std::mt19937 random(5);
  std::vector<uint8_t> bits(kLogoBitCount);
  for (uint8_t &b : bits) b = static_cast<uint8_t>(random() % 3);
  std::uniform_int_distribution<int> small(-3, 3), any(-32768, 32767), place(0, DCTSIZE2 - 1);
  for (int start = 0; start < kLogoBitCount; ++start) {
    const int carriers = start % 20;  // 0..19, across the window's edge
    Block original(DCTSIZE2);
    for (JCOEF &v : original) v = static_cast<JCOEF>(small(random));
    for (int c = 0; c < carriers; ++c) {
      int v = any(random);
      if (v >= -3 && v <= 3) v = 4 + (v & 1);
      original[place(random)] = static_cast<JCOEF>(v);
    }
    int32_t expectedCursor = start;
    Block expected = original;
    for (JCOEF &q : expected) {
      if (!IsCarrierByRule(q)) continue;
      q = EmbeddedByRule(q, bits[expectedCursor] == 1);
      expectedCursor = (expectedCursor + 1) % kLogoBitCount;
    }
    Block actual = original;
    int32_t cursor = start;
    EmbedInBlockAtLevel(gCpuLevel)(actual.data(), bits.data(), cursor);
    ASSERT_EQ(expected, actual) << "from " << start;
    ASSERT_EQ(expectedCursor, cursor) << "from " << start;
  }
}

TEST(CarrierBlockRules, CountingMatchesTheRuleForEveryValue) {
  VoteTable expected = {}, actual = {};
  int32_t cursor = 1000, expectedCursor = 1000;
  for (const Block &block : EveryValue()) {
    for (JCOEF v : block) {
      if (!IsCarrierByRule(v)) continue;
      VoteCount &entry = expected.entries[expectedCursor];
      ++((v < 0 ? -v : v) % 2 == 1 ? entry.ones : entry.zeros);
      expectedCursor = (expectedCursor + 1) % kLogoBitCount;
    }
    CountBlockVotes(block.data(), actual, cursor);
    ASSERT_EQ(expectedCursor, cursor);
  }
  for (int i = 0; i < kLogoBitCount; ++i) {
    ASSERT_EQ(expected.entries[i].zeros, actual.entries[i].zeros) << i;
    ASSERT_EQ(expected.entries[i].ones, actual.entries[i].ones) << i;
  }
}

}  // namespace
}  // namespace quarn
