// The dispatched row functions against the portable ones, byte for byte, at
// lengths around every vector width and at unaligned addresses; and the BMP
// passes built on them against the per-byte rule. CTest runs these once for
// each level of QUARN_CPU, so every version this processor has is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp_extract.h"
#include "bmp/bmp_format.h"
#include "bmp/bmp_marking.h"
#include "bmp/bmp_pixel_rows.h"
#include "cpu/cpu_features.h"
#include "frame/yuy2_convert.h"
#include "support/test_support.h"

namespace quarn {
namespace {

template <typename Function>
struct Variant {
  std::string name;
  Function function;
};

// The version this run chooses, unless that is the portable one.
template <typename Function>
std::vector<Variant<Function>> Dispatched(Function function) {
  if (gCpuLevel == CpuLevel::Portable) return {};
  return {{CpuLevelName(gCpuLevel), function}};
}

std::vector<Variant<Yuy2RowFunction>> Yuy2Variants() {
  return Dispatched(Yuy2RowAtLevel(gCpuLevel));
}

std::vector<Variant<MarkBmpRowFunction>> MarkVariants() {
  return Dispatched(MarkBmpRowAtLevel(gCpuLevel));
}

std::vector<Variant<CountBmpRowFunction>> CountVariants() {
  return Dispatched(CountBmpRowAtLevel(gCpuLevel));
}

TEST(CpuLevel, TheOverrideChoosesALevelNoHigherThanTheProcessorHas) {
  const struct {
    const char *request;
    CpuLevel detected, chosen;
  } cases[] = {{nullptr, CpuLevel::Avx2, CpuLevel::Avx2},
               {"", CpuLevel::Sse2, CpuLevel::Sse2},
               {"portable", CpuLevel::Avx2, CpuLevel::Portable},
               {"sse2", CpuLevel::Avx2, CpuLevel::Sse2},
               {"avx2", CpuLevel::Avx2, CpuLevel::Avx2},
               {"avx2", CpuLevel::Bmi2, CpuLevel::Avx2},
               {"bmi2", CpuLevel::Bmi2, CpuLevel::Bmi2},
               {"bmi2", CpuLevel::Avx2, CpuLevel::Avx2},
               {"avx2", CpuLevel::Sse2, CpuLevel::Sse2},
               {"sse2", CpuLevel::Portable, CpuLevel::Portable},
               {"AVX2", CpuLevel::Sse2, CpuLevel::Sse2},
               {"avx512", CpuLevel::Avx2, CpuLevel::Avx2}};
  for (const auto &c : cases) {
    EXPECT_EQ(c.chosen, RequestedCpuLevel(c.request, c.detected))
        << (c.request != nullptr ? c.request : "(unset)") << " on "
        << CpuLevelName(c.detected);
  }
  EXPECT_LE(gCpuLevel, DetectedCpuLevel());
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed, int high = 255) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, high);
  std::vector<uint8_t> bytes(n);
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(byte(random));
  return bytes;
}

// Lengths around the 16- and 32-pixel steps, and whole rows of common widths.
constexpr int kPixelCounts[] = {0,  2,  4,  14, 16, 18,  30,  32,   34,
                                46, 48, 62, 64, 66, 94, 720, 1922, 3842};
constexpr int kGuard = 64;  // bytes after the output that must stay as they are

TEST(FastYuy2Rows, MatchThePortableRowAtEveryLengthAndAlignment) {
  const auto variants = Yuy2Variants();
  if (variants.empty()) GTEST_SKIP() << "the portable level runs no vector rows";
  for (const auto &variant : variants) {
    for (int count : kPixelCounts) {
      for (int misalign : {0, 1, 3}) {
        SCOPED_TRACE(variant.name + " pixels " + std::to_string(count) +
                     " offset " + std::to_string(misalign));
        const std::vector<uint8_t> source =
            RandomBytes(static_cast<size_t>(count) * 2 + misalign, count + misalign);
        std::vector<uint8_t> expected(static_cast<size_t>(count) * 3 + misalign + kGuard, 0xA5);
        std::vector<uint8_t> actual = expected;
        Yuy2ToBgrRow_C(source.data() + misalign, expected.data() + misalign, count);
        variant.function(source.data() + misalign, actual.data() + misalign, count);
        ASSERT_EQ(expected, actual);
      }
    }
  }
}

// Every Cb, Cr pair once, each with luma from the ends and the middle of the
// range, so the offsets and both clamps are checked for all chroma.
TEST(FastYuy2Rows, MatchThePortableRowForEveryChromaPair) {
  const auto variants = Yuy2Variants();
  if (variants.empty()) GTEST_SKIP() << "the portable level runs no vector rows";
  const uint8_t lumas[][2] = {{0, 255}, {1, 254}, {127, 128}, {16, 235}};
  std::vector<uint8_t> source;
  for (const auto &luma : lumas) {
    for (int cb = 0; cb < 256; ++cb) {
      for (int cr = 0; cr < 256; ++cr) {
        source.insert(source.end(), {luma[0], static_cast<uint8_t>(cb), luma[1],
                                     static_cast<uint8_t>(cr)});
      }
    }
  }
  const int count = static_cast<int>(source.size() / 2);
  std::vector<uint8_t> expected(static_cast<size_t>(count) * 3);
  Yuy2ToBgrRow_C(source.data(), expected.data(), count);
  for (const auto &variant : variants) {
    SCOPED_TRACE(variant.name);
    std::vector<uint8_t> actual(expected.size());
    variant.function(source.data(), actual.data(), count);
    ASSERT_EQ(expected, actual);
  }
}

// The frame conversions run the dispatched row function; compare them with
// rows converted one by one by the portable function.
TEST(FastYuy2Frames, ConversionsOfAwkwardSizesMatchPortableRows) {
  const struct {
    int width, height;
  } sizes[] = {{2, 1}, {34, 3}, {66, 2}, {718, 5}, {1922, 2}};
  for (const auto &size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const size_t rowIn = static_cast<size_t>(size.width) * 2;
    const size_t rowOut = static_cast<size_t>(size.width) * 3;
    const std::vector<uint8_t> source =
        RandomBytes(rowIn * size.height, static_cast<uint32_t>(size.width));
    std::vector<uint8_t> upright(rowOut * size.height + kGuard, 0x5A);
    std::vector<uint8_t> flipped = upright;
    std::vector<uint8_t> expectedUpright = upright;
    std::vector<uint8_t> expectedFlipped = upright;
    for (int r = 0; r < size.height; ++r) {
      Yuy2ToBgrRow_C(source.data() + r * rowIn, expectedUpright.data() + r * rowOut,
                     size.width);
      Yuy2ToBgrRow_C(source.data() + r * rowIn,
                     expectedFlipped.data() + (size.height - 1 - r) * rowOut,
                     size.width);
    }
    ConvertYuy2ToBgr(source.data(), upright.data(), size.width, size.height);
    ConvertYuy2ToBgrFlipped(source.data(), flipped.data(), size.width, size.height);
    EXPECT_EQ(expectedUpright, upright);
    EXPECT_EQ(expectedFlipped, flipped);
  }
}

constexpr int kByteCounts[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 65, 1000, 1023, 1024};

TEST(FastBmpRows, MarkingMatchesThePortableRow) {
  const auto variants = MarkVariants();
  if (variants.empty()) GTEST_SKIP() << "the portable level runs no vector rows";
  const std::vector<uint8_t> pattern = RandomBytes(1024 + 3, 7, 1);
  for (const auto &variant : variants) {
    for (int count : kByteCounts) {
      for (int misalign : {0, 1, 3}) {
        SCOPED_TRACE(variant.name + " bytes " + std::to_string(count) + " offset " +
                     std::to_string(misalign));
        std::vector<uint8_t> expected = RandomBytes(count + misalign + kGuard, count);
        std::vector<uint8_t> actual = expected;
        const uint32_t expectedSum =
            MarkBmpRow_C(expected.data() + misalign, pattern.data() + misalign, count);
        const uint32_t actualSum =
            variant.function(actual.data() + misalign, pattern.data() + misalign, count);
        EXPECT_EQ(expectedSum, actualSum);
        ASSERT_EQ(expected, actual);
      }
    }
  }
}

TEST(FastBmpRows, CountingMatchesThePortableRow) {
  const auto variants = CountVariants();
  if (variants.empty()) GTEST_SKIP() << "the portable level runs no vector rows";
  for (const auto &variant : variants) {
    for (int count : kByteCounts) {
      for (int misalign : {0, 1, 3}) {
        SCOPED_TRACE(variant.name + " bytes " + std::to_string(count) + " offset " +
                     std::to_string(misalign));
        const std::vector<uint8_t> pixels = RandomBytes(count + misalign, count + 1);
        // Counts already gathered from earlier cycles, up to the caller's limit.
        std::vector<uint8_t> expected = RandomBytes(count + misalign + kGuard, 3, 254);
        std::vector<uint8_t> actual = expected;
        const uint32_t expectedSum =
            CountBmpRow_C(pixels.data() + misalign, expected.data() + misalign, count);
        const uint32_t actualSum =
            variant.function(pixels.data() + misalign, actual.data() + misalign, count);
        EXPECT_EQ(expectedSum, actualSum);
        ASSERT_EQ(expected, actual);
      }
    }
  }
}

// The per-byte rule of the marking, written out plainly.
std::vector<uint8_t> MarkedByRule(std::vector<uint8_t> pixels,
                                  const std::vector<uint8_t> &bits) {
  auto carry = [](uint8_t v, bool bit) { return static_cast<uint8_t>((v & 0xFE) | bit); };
  const size_t n = pixels.size();
  for (size_t p = 0; p < 128; ++p) pixels[p] = carry(pixels[p], BmpSignature[p] == 1);
  uint32_t sum = 0;
  for (size_t p = 160; p < n; ++p) {
    pixels[p] = carry(pixels[p], bits[(p - 160) % 1024] == 1);
    sum += pixels[p];
  }
  for (size_t i = 0; i < 32; ++i) pixels[128 + i] = carry(pixels[128 + i], (sum >> i) & 1);
  return pixels;
}

// Pixel byte counts: the shortest picture, one short of a full cycle, a whole
// cycle, and more cycles than the reader's byte counters hold between moves
// into the vote table, ending mid-cycle.
constexpr int32_t kPictureBytes[] = {160, 161, 1183, 1184, 1185,
                                     160 + 1024 * 300 + 7, 160 + 1024 * 510};

TEST(FastBmpPasses, MarkingMatchesTheRuleAndReadsBackIntact) {
  testing::StartedModule module;
  // Bits other than 0 and 1 count as 0; all-ones runs make the vote counts
  // of whole positions grow with every cycle.
  std::vector<uint8_t> bits = RandomBytes(1024, 11, 2);
  std::fill(bits.begin(), bits.begin() + 64, 1);
  std::vector<uint8_t> logo(1024);
  for (int k = 0; k < 1024; ++k) logo[k] = bits[k] == 1 ? 1 : 0;
  for (int32_t n : kPictureBytes) {
    SCOPED_TRACE("pixel bytes " + std::to_string(n));
    std::vector<uint8_t> pixels = RandomBytes(n, static_cast<uint32_t>(n));
    const std::vector<uint8_t> expected = MarkedByRule(pixels, bits);
    MarkBmpPixels(pixels.data(), n, bits.data());
    ASSERT_EQ(expected, pixels);

    std::memset(module->ResultBits, 7, kLogoBitCount);
    const Extraction intact = VerifyBmpPixels(*module, pixels.data(), n);
    EXPECT_EQ(0, intact.tamper);
    EXPECT_EQ(ExtractStatus::Intact, intact.status);
    // Positions that no byte carries keep their old value.
    const int32_t carried = std::min<int32_t>(n - 160, 1024);
    for (int k = 0; k < 1024; ++k) {
      ASSERT_EQ(k < carried ? logo[k] : 7, module->ResultBits[k]) << "bit " << k;
    }
  }
}

TEST(FastBmpPasses, ChangesLateInALongPictureAreSeen) {
  testing::StartedModule module;
  const std::vector<uint8_t> bits = RandomBytes(1024, 5, 1);
  const int32_t n = 160 + 1024 * 300 + 7;
  std::vector<uint8_t> marked = RandomBytes(n, 9);
  MarkBmpPixels(marked.data(), n, bits.data());

  // One low bit up in the last partial cycle and one down in the cycle after
  // the reader's byte counters first moved on: the sum stays, the votes do not.
  std::vector<uint8_t> pixels = marked;
  int32_t up = n - 7, down = 160 + 1024 * 255;
  while (pixels[up] % 2 != 0) ++up;
  while (pixels[down] % 2 != 1) ++down;
  ++pixels[up];
  --pixels[down];
  const Extraction mixed = VerifyBmpPixels(*module, pixels.data(), n);
  EXPECT_EQ(1, mixed.tamper);
  EXPECT_EQ(ExtractStatus::MixedVotes, mixed.status);

  // An even change keeps every vote but not the checksum.
  pixels = marked;
  pixels[down] = static_cast<uint8_t>(pixels[down] < 128 ? pixels[down] + 2 : pixels[down] - 2);
  const Extraction summed = VerifyBmpPixels(*module, pixels.data(), n);
  EXPECT_EQ(1, summed.tamper);
  EXPECT_EQ(ExtractStatus::ChecksumMismatch, summed.status);
}

}  // namespace
}  // namespace quarn
