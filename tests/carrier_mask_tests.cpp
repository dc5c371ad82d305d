// The portable and the dispatched carrier masks against the carrier rule
// written out plainly, and the dispatched block rules against the embedding
// and counting rules over every 16-bit value. CTest runs these once for each
// level of QUARN_CPU.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cpu/cpu_dispatch.h"
#include "jpeg/count_and_inverse_dct.h"
#include "jpeg/quantize_and_embed.h"

namespace quarn {
namespace {

bool IsCarrierByRule(int v) { return v > 3 || v < -3; }
bool IsShortByRule(int v) { return v == 3 || v == -3; }

struct MaskVariant {
  std::string name;
  std::function<uint64_t(const JCOEF *)> function;
  bool (*rule)(int);
};

// The portable versions and the ones this run dispatches to: the carrier
// mask, and both masks of the pass that gives the shorts too.
std::vector<MaskVariant> MaskVariants() {
  std::vector<MaskVariant> variants;
  const auto add = [&variants](const std::string &name, CarrierMaskFunction carriers,
                               CarrierMasksFunction both) {
    variants.push_back({name, carriers, IsCarrierByRule});
    variants.push_back({name + " with shorts", [both](const JCOEF *b) { return both(b).carriers; },
                        IsCarrierByRule});
    variants.push_back({name + " shorts", [both](const JCOEF *b) { return both(b).shorts; },
                        IsShortByRule});
  };
  add("portable", CarrierMask_C, CarrierMasks_C);
  if (gCpuDispatch.level != CpuLevel::Portable) {
    add(CpuLevelName(gCpuDispatch.level), gCpuDispatch.carrierMask, gCpuDispatch.carrierMasks);
  }
  return variants;
}

using Block = std::vector<JCOEF>;

Block Filled(JCOEF v) { return Block(DCTSIZE2, v); }

Block Random(std::mt19937 &random, int low, int high) {
  std::uniform_int_distribution<int> value(low, high);
  Block block(DCTSIZE2);
  for (JCOEF &v : block) v = static_cast<JCOEF>(value(random));
  return block;
}

// Blocks around the carrier bounds and the ends of the 16-bit range, each
// value at every position, and random blocks dense and sparse in carriers.
std::vector<Block> MaskCases() {
  std::vector<Block> blocks = {Filled(0),     Filled(4),      Filled(-4),
                               Filled(3),     Filled(-3),     Filled(32767),
                               Filled(-32768)};
  for (JCOEF v : {4, -4, 3, -3, 32767, -32768}) {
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
  for (int i = 0; i < 200; ++i) blocks.push_back(Random(random, -32768, 32767));
  return blocks;
}

TEST(CarrierMask, EveryVersionMarksExactlyTheCarriersOrShortsAtAnyAddress) {
  const std::vector<Block> blocks = MaskCases();
  for (const MaskVariant &variant : MaskVariants()) {
    SCOPED_TRACE(variant.name);
    for (size_t i = 0; i < blocks.size(); ++i) {
      uint64_t expected = 0;
      for (int k = 0; k < DCTSIZE2; ++k) {
        expected |= uint64_t{variant.rule(blocks[i][k])} << k;
      }
      // The codec's blocks are aligned; the masks must not depend on it.
      for (int offset : {0, 1, 3}) {
        Block shifted(offset, 0);
        shifted.insert(shifted.end(), blocks[i].begin(), blocks[i].end());
        ASSERT_EQ(expected, variant.function(shifted.data() + offset))
            << "block " << i << " offset " << offset;
      }
    }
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
      gCpuDispatch.embedInBlock(actual.data(), sequence.data(), cursor);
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
    gCpuDispatch.embedInBlock(actual.data(), bits.data(), cursor);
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
