// Start-up from Logo.bmp, the working buffers, the generator and the vote.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "logo_file.h"
#include "module/carrier_log.h"
#include "module/module_memory.h"
#include "module/random.h"
#include "module/vote_table.h"
#include "module/watermark_module.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Each StartWith overwrites the same Logo.bmp and starts the same module_ again without stopping
// it first, so a test can run several logos in a row. TearDown stops the module after failed
// starts as well.
class LogoStartup : public ::testing::Test {
 protected:
  StartupStatus StartWith(const std::vector<uint8_t> &logoFile) {
    WriteBytes(dir_.File("Logo.bmp"), logoFile);
    return StartModule(module_, dir_.File("Logo.bmp").c_str());
  }
  void TearDown() override { StopModule(module_); }

  TempDir dir_;
  WatermarkModule module_;
};

TEST_F(LogoStartup, StrokesBecomeOnesBottomRowFirst) {
  std::vector<uint8_t> indices = tools::DefaultLogoIndices();
  ASSERT_EQ(StartupStatus::Ok, StartWith(tools::MakeLogoFile(indices.data())));
  // Index i and bit i share one order, bottom row first, so no row flip is needed in the
  // comparison.
  for (int i = 0; i < kLogoBitCount; ++i) {
    ASSERT_EQ(indices[i] == 0 ? 1 : 0, module_.LogoBits[i]) << i;
  }
  EXPECT_EQ(kInitialBufferCapacity, module_.FrameBuffer.capacity);
  EXPECT_EQ(kInitialBufferCapacity, module_.StreamBuffer.capacity);
  for (uint8_t b : module_.WorkingBits) EXPECT_EQ(0, b);
}

TEST_F(LogoStartup, OnlyIndicesCountNotThePalette) {
  std::vector<uint8_t> indices = tools::DefaultLogoIndices();
  ASSERT_EQ(StartupStatus::Ok, StartWith(tools::MakeLogoFile(indices.data(), true)));
  for (int i = 0; i < kLogoBitCount; ++i) {
    ASSERT_EQ(indices[i] == 0 ? 1 : 0, module_.LogoBits[i]) << i;
  }
}

TEST_F(LogoStartup, IndicesBelowTheTruncatedMeanAreTheMark) {
  // 1023 pixels of index 10 and one of 200: the mean is 10 (10.18
  // truncated), so no index lies below it and the mark is empty; one pixel
  // of 9 makes just that pixel part of the mark.
  std::vector<uint8_t> indices(kLogoBitCount, 10);
  indices[5] = 200;
  ASSERT_EQ(StartupStatus::Ok, StartWith(tools::MakeLogoFile(indices.data())));
  for (uint8_t b : module_.LogoBits) ASSERT_EQ(0, b);
  // The sum falls by one to 10429, which still truncates to a mean of 10, and 9 is the only index
  // below that.
  indices[7] = 9;
  ASSERT_EQ(StartupStatus::Ok, StartWith(tools::MakeLogoFile(indices.data())));
  for (int i = 0; i < kLogoBitCount; ++i) ASSERT_EQ(i == 7 ? 1 : 0, module_.LogoBits[i]);
}

TEST_F(LogoStartup, UnusableLogosAreRefusedAndReleaseTheBuffers) {
  std::vector<uint8_t> good = tools::MakeLogoFile(tools::DefaultLogoIndices().data());
  std::vector<uint8_t> truecolour = good;
  // Offset 28 holds the low byte of the little-endian bit count and 29 the high byte, so the
  // second edit reads as 264, not 8.
  truecolour[28] = 24;
  std::vector<uint8_t> high = good;  // bit count 0x0108: the high byte counts
  high[29] = 1;
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);  // 2101 bytes
  EXPECT_EQ(StartupStatus::LogoNotEightBit, StartWith(truecolour));
  EXPECT_EQ(StartupStatus::LogoNotEightBit, StartWith(high));
  EXPECT_EQ(StartupStatus::LogoTooShort, StartWith(cut));
  // Checked right after three refused starts, so a failed start must not leave either working
  // buffer allocated.
  EXPECT_EQ(nullptr, module_.FrameBuffer.data);
  EXPECT_EQ(nullptr, module_.StreamBuffer.data);
  EXPECT_EQ(StartupStatus::LogoUnreadable,
            StartModule(module_, dir_.File("missing.bmp").c_str()));
  // A directory exists but cannot be read as a logo, so it must give the same status as a missing
  // file.
  EXPECT_EQ(StartupStatus::LogoUnreadable, StartModule(module_, dir_.path().c_str()));
  // Only the length and the bit count are examined.
  std::vector<uint8_t> odd = good;
  // A wrong first letter and a surplus byte at the end are both accepted.
  odd[0] = 'X';
  odd.push_back(0);
  EXPECT_EQ(StartupStatus::Ok, StartWith(odd));
}

TEST(WorkingBuffers, GrowToExactlyTheNeedAndNeverShrink) {
  ByteBuffer buffer;
  ASSERT_TRUE(GrowBuffer(buffer, 100));
  uint8_t *first = buffer.data;
  EXPECT_EQ(100, buffer.capacity);
  // A smaller need leaves both the pointer and the capacity as they were, so data already in the
  // buffer stays valid.
  ASSERT_TRUE(GrowBuffer(buffer, 60));
  EXPECT_EQ(first, buffer.data);
  EXPECT_EQ(100, buffer.capacity);
  ASSERT_TRUE(GrowBuffer(buffer, 3000000));
  EXPECT_EQ(3000000, buffer.capacity);
  ReleaseBytes(buffer.data);
}

TEST(WorkingBuffers, AFailedGrowthKeepsTheOldBuffer) {
  ByteBuffer buffer;
  ASSERT_TRUE(GrowBuffer(buffer, 16));
  buffer.data[0] = 42;
  // Makes the next allocation fail, and just that one, as the successful retry below shows.
  FailAllocationNumber(1);
  // The last argument is the count of bytes to carry over. On failure the caller still owns the
  // old 16 bytes with their contents.
  EXPECT_FALSE(GrowBufferKeeping(buffer, 64, 16));
  EXPECT_EQ(16, buffer.capacity);
  EXPECT_EQ(42, buffer.data[0]);
  ASSERT_TRUE(GrowBufferKeeping(buffer, 64, 16));  // the next one works
  EXPECT_EQ(42, buffer.data[0]);
  ReleaseBytes(buffer.data);
}

// A budget refuses what would take its charge past the bound before the
// system is asked, gives back what its blocks release, and leaves blocks
// from before it, and other threads, uncounted.
TEST(AllocationBudgets, BoundWhatIsHeldAtOnce) {
  void *before = AllocateBytes(100);
  {
    AllocationBudget budget(1000);
    void *a = AllocateBytes(600);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(nullptr, AllocateBytes(401));
    EXPECT_TRUE(budget.Failed());
    void *b = AllocateBytes(400);
    ASSERT_NE(nullptr, b);
    ReleaseBytes(before);  // not this budget's: gives nothing back
    EXPECT_EQ(nullptr, AllocateBytes(1));
    ReleaseBytes(a);
    void *c = AllocateBytes(600);
    EXPECT_NE(nullptr, c);
    EXPECT_EQ(1000u, budget.Peak());
    void *elsewhere = nullptr;
    std::thread([&] { elsewhere = AllocateBytes(5000); }).join();
    EXPECT_NE(nullptr, elsewhere);
    ReleaseBytes(elsewhere);
    ReleaseBytes(b);
    ReleaseBytes(c);
  }
  void *after = AllocateBytes(5000);  // closed: no bound
  EXPECT_NE(nullptr, after);
  ReleaseBytes(after);
}

// A budget opened inside another joins it: the outer bound holds. A
// product of sizes past the range fails as any refused allocation does.
TEST(AllocationBudgets, NestedOnesJoinAndOverflowingArraysFail) {
  {
    AllocationBudget outer(1000);
    void *a = nullptr;
    {
      AllocationBudget inner(SIZE_MAX);
      a = AllocateBytes(800);
      ASSERT_NE(nullptr, a);
      EXPECT_EQ(nullptr, AllocateBytes(300));
      EXPECT_EQ(800u, inner.Peak());
    }
    EXPECT_TRUE(outer.Failed());
    ReleaseBytes(a);
  }
  void *array = AllocateArray(250, 4);
  EXPECT_NE(nullptr, array);
  ReleaseBytes(array);
  EXPECT_EQ(nullptr, AllocateArray(SIZE_MAX / 2 + 1, 2));
}

// Blocks whose entries' bytes wrap a size_t would get a few bytes for them
// all, and the decoder would write past them: 2^61 blocks wrap every array
// of the log here, as a hostile frame's blocks wrap its edges in the 32-bit
// library.
TEST(CarrierLogRoom, BlocksWhoseBytesWrapGetNoRoom) {
  CarrierLog log;
  EXPECT_FALSE(MakeCarrierLogRoom(log, int64_t{1} << 61));
  EXPECT_FALSE(log.complete);
  EXPECT_EQ(0, log.blockCapacity);
  EXPECT_EQ(nullptr, log.edges);
  ASSERT_TRUE(MakeCarrierLogRoom(log, 100));
  EXPECT_EQ(100, log.blockCapacity);
  ReleaseCarrierLog(log);
}

TEST(Generator, EveryThreadStartsAtOneAndKeepsItsOwnState) {
  // The runtime's generator from state 1 yields 41, 18467, 6334, 26500.
  std::vector<int> draws;
  // A fresh thread is used because the test thread may have drawn numbers already; join comes
  // before draws is read.
  std::thread([&] {
    for (int i = 0; i < 4; ++i) draws.push_back(DrawRandom());
  }).join();
  EXPECT_EQ((std::vector<int>{41, 18467, 6334, 26500}), draws);
  SeedRandom(1);
  EXPECT_EQ(41, DrawRandom());
  std::thread([&] { draws.assign(1, DrawRandom()); }).join();
  EXPECT_EQ(41, draws[0]);
  // The other thread's draw of 41 must not advance this thread's sequence, which goes on with its
  // second number.
  EXPECT_EQ(18467, DrawRandom());
}

TEST(Vote, DecisionTable) {
  struct Case {
    int32_t zeros, ones;
    uint8_t before, after;
    bool tamper;
  };
  // Where a vote decides, before is the opposite of after, so a missing write shows. For ties the
  // two are equal, because the bit must stay as it was.
  const Case cases[] = {
      {3, 0, 1, 0, false}, {0, 5, 0, 1, false},  // unanimous
      {4, 1, 0, 1, true},  {1, 4, 1, 0, true},   // mixed: the minority bit
      {0, 0, 1, 1, false}, {2, 2, 0, 0, false},  // ties decide nothing
      {7, 7, 1, 1, false},
  };
  for (const Case &c : cases) {
    VoteTable table{};
    // Only position 9 has votes. The other entries are 0/0 ties, so they cannot raise the tamper
    // result.
    table.entries[9] = {c.zeros, c.ones};
    uint8_t bits[kLogoBitCount] = {};
    bits[9] = c.before;
    EXPECT_EQ(c.tamper, VoteDecision(table, bits)) << c.zeros << "/" << c.ones;
    EXPECT_EQ(c.after, bits[9]) << c.zeros << "/" << c.ones;
  }
}

}  // namespace
}  // namespace quarn
