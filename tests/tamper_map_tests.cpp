// Where a still was altered: synthetic edits of known regions in both
// formats, read back as cells and rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>

#include "bmp/bmp_embed.h"
#include "bmp/bmp_extract.h"
#include "bmp/bmp_format.h"
#include "jpeg/jpeg_extract.h"
#include "jpeg_test_codec.h"
#include "module/random.h"
#include "still/jpeg_still_save.h"
#include "support/loaded_library.h"
#include "support/test_support.h"
#include "tamper/bmp_tamper_map.h"
#include "tamper/jpeg_tamper_map.h"
#include "tamper/shift_spans.h"
#include "verdict/still_verdict.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;
using Cells = std::set<std::pair<int, int>>;  // (row, column)

// A map with its own grid.
struct OwnedMap {
  std::vector<TamperCell> cells;
  TamperMap map;
  OwnedMap(int width, int height) {
    int32_t columns = 0, rows = 0;
    EXPECT_TRUE(TamperGridSize(width, height, columns, rows));
    cells.resize(static_cast<size_t>(columns) * rows);
    map.cells = cells.data();
  }
  Cells Altered() const {
    Cells altered;
    for (int r = 0; r < map.rows; ++r) {
      for (int c = 0; c < map.columns; ++c) {
        if (IsAlteredCell(map.cells[r * map.columns + c])) altered.insert({r, c});
      }
    }
    return altered;
  }
  std::vector<TamperRect> Rectangles() const {
    std::vector<TamperRect> rects(64);
    const int32_t n = MergeAlteredCells(map, rects.data(), 64);
    EXPECT_GE(n, 0);
    rects.resize(static_cast<size_t>(std::min(n, 64)));
    return rects;
  }
};

Cells CellsOf(int top, int left, int bottom, int right) {  // inclusive
  Cells cells;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) cells.insert({r, c});
  }
  return cells;
}

Cells Union(Cells a, const Cells &b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Deterministic noise for the edits.
uint32_t Noise(uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

TEST(TamperRectangles, MergeTouchingCellsAndCutToThePicture) {
  OwnedMap owned(30, 20);  // 4 x 3 cells, the last column and row partial
  TamperMap &map = owned.map;
  ASSERT_TRUE(ResetTamperMap(map, 30, 20));
  for (TamperCell &cell : owned.cells) cell.checked = 10;
  map.cells[0].mismatched = 5;                // (0,0)
  map.cells[1 * 4 + 1].mismatched = 3;        // (1,1) touches (0,0) by a corner
  map.cells[2 * 4 + 3].mismatched = 10;       // (2,3), alone at the corner
  EXPECT_EQ(CountAlteredCells(map), 3);
  const std::vector<TamperRect> rects = owned.Rectangles();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].x, 0);
  EXPECT_EQ(rects[0].y, 0);
  EXPECT_EQ(rects[0].width, 16);
  EXPECT_EQ(rects[0].height, 16);
  EXPECT_EQ(rects[0].cells, 2);
  EXPECT_DOUBLE_EQ(rects[0].score, 8.0 / 20.0);
  EXPECT_EQ(rects[1].x, 24);
  EXPECT_EQ(rects[1].y, 16);
  EXPECT_EQ(rects[1].width, 6);
  EXPECT_EQ(rects[1].height, 4);
  EXPECT_DOUBLE_EQ(rects[1].score, 1.0);
}

// A watermarked BMP still of the photo frame: its pixel bytes.
class BmpTamperMap : public ::testing::Test {
 protected:
  Bytes Compose(int width, int height) {
    uint8_t header[kBmpHeaderBytes];
    Embedding failure;
    const int32_t n = ComposeWatermarkedBmp(
        *module_, testing::MakePhotoFrame(width, height).data(),
        testing::Bgr24Frame(width, height, RowOrder::BottomFirst), header, failure);
    EXPECT_GT(n, 0);
    return Bytes(module_->FrameBuffer.data, module_->FrameBuffer.data + n);
  }
  // Paints pixels [x0, x1) x [y0, y1), counted from the top.
  static void Paint(Bytes &pixels, int width, int height, int x0, int y0,
                    int x1, int y1) {
    const int64_t stride = BmpRowStride(width, height, static_cast<int64_t>(pixels.size()));
    uint32_t state = 99;
    for (int y = y0; y < y1; ++y) {
      for (int x = 3 * x0; x < 3 * x1; ++x) {
        // Noise that also flips the low bit, so that no byte keeps its bit.
        uint8_t &byte = pixels[(height - 1 - y) * stride + x];
        byte = static_cast<uint8_t>((Noise(state) & ~1u) | ((byte & 1) ^ 1));
      }
    }
  }
  testing::StartedModule module_;
};

TEST_F(BmpTamperMap, AnIntactStillMarksNoCellAndChecksEveryLogoByte) {
  for (const int width : {96, 102}) {  // rows of a multiple of 4 bytes, and not
    const Bytes pixels = Compose(width, 50);
    const auto n = static_cast<int64_t>(pixels.size());
    OwnedMap byBytes(width, 50), byVotes(width, 50);
    ASSERT_TRUE(MapBmpPixels(pixels.data(), n, width, 50, module_->LogoBits, byBytes.map));
    EXPECT_TRUE(byBytes.Altered().empty()) << width;
    int64_t checked = 0;
    for (const TamperCell &cell : byBytes.cells) checked += cell.checked;
    EXPECT_EQ(checked, int64_t{3} * width * 50 - kBmpLogoStart) << width;
    // The check's unanimous votes give the same map without the pass.
    VoteTable votes;
    ASSERT_EQ(VerifyBmpPixels(*module_, pixels.data(), n, &votes).tamper, 0);
    ASSERT_TRUE(MapBmpPixels(pixels.data(), n, width, 50, module_->LogoBits, byVotes.map, &votes));
    for (size_t i = 0; i < byBytes.cells.size(); ++i) {
      EXPECT_EQ(byVotes.cells[i].checked, byBytes.cells[i].checked) << width << " cell " << i;
      EXPECT_EQ(byVotes.cells[i].mismatched, 0);
    }
  }
}

TEST_F(BmpTamperMap, MarksExactlyThePaintedCells) {
  struct Case {
    const char *name;
    int x0, y0, x1, y1;
    Cells cells;
  } const cases[] = {
      {"one cell", 16, 8, 24, 16, CellsOf(1, 2, 1, 2)},
      {"one pixel", 41, 33, 42, 34, CellsOf(4, 5, 4, 5)},
      {"the picture's corner", 90, 40, 102, 50, CellsOf(5, 11, 6, 12)},
      {"top rows across", 0, 0, 102, 6, CellsOf(0, 0, 0, 12)},
  };
  for (const Case &c : cases) {
    Bytes pixels = Compose(102, 50);
    Paint(pixels, 102, 50, c.x0, c.y0, c.x1, c.y1);
    const auto n = static_cast<int64_t>(pixels.size());
    VoteTable votes;
    EXPECT_EQ(VerifyBmpPixels(*module_, pixels.data(), n, &votes).tamper, 1) << c.name;
    OwnedMap owned(102, 50);
    ASSERT_TRUE(MapBmpPixels(pixels.data(), n, 102, 50, module_->LogoBits, owned.map, &votes));
    EXPECT_EQ(owned.Altered(), c.cells) << c.name;
    const std::vector<TamperRect> rects = owned.Rectangles();
    ASSERT_EQ(rects.size(), 1u) << c.name;
    const auto [top, left] = *c.cells.begin();
    const auto [bottom, right] = *c.cells.rbegin();
    EXPECT_EQ(rects[0].x, 8 * left) << c.name;
    EXPECT_EQ(rects[0].y, 8 * top) << c.name;
    EXPECT_EQ(rects[0].x + rects[0].width, std::min(8 * (right + 1), 102)) << c.name;
    EXPECT_EQ(rects[0].y + rects[0].height, std::min(8 * (bottom + 1), 50)) << c.name;
  }
}

TEST_F(BmpTamperMap, RefusesASizeThatDoesNotFitThePixelBytes) {
  const Bytes pixels = Compose(96, 50);
  OwnedMap owned(96, 51);
  EXPECT_FALSE(MapBmpPixels(pixels.data(), static_cast<int64_t>(pixels.size()), 96, 51,
                            module_->LogoBits, owned.map));
}

// A watermarked JPEG still of the photo frame.
class JpegTamperMap : public ::testing::Test {
 protected:
  static constexpr int kWidth = 250;  // partial MCUs at the right and bottom
  static constexpr int kHeight = 190;

  void SetUp() override {
    // The still's rotation the same whatever ran before on this thread.
    SeedRandom(1);
    Embedding failure;
    const int32_t length = ComposeWatermarkedJpeg(
        *module_, testing::MakePhotoFrame(kWidth, kHeight, 5).data(),
        testing::Bgr24Frame(kWidth, kHeight, RowOrder::TopFirst), 95, failure);
    ASSERT_GT(length, 0);
    file_.assign(module_->StreamBuffer.data, module_->StreamBuffer.data + length);
  }

  // Checks file, maps its carriers and returns the altered cells.
  Cells Map(const Bytes &file, OwnedMap &owned, CarrierLog &log) {
    ExtractJpegFromMemory(*module_, file.data(), static_cast<int64_t>(file.size()), nullptr, &log);
    EXPECT_TRUE(log.complete);
    EXPECT_TRUE(MapJpegCarriers(log, module_->LogoBits, module_->RotationOffset, owned.map));
    return owned.Altered();
  }

  Bytes Edited(const testing::BlockEdit &edit) const {
    return testing::Concat(testing::EditCoefficients(testing::StreamOf(file_), edit),
                           testing::TrailerOf(file_));
  }

  testing::StartedModule module_;
  Bytes file_;
};

TEST_F(JpegTamperMap, LogsEachCarrierWithItsBlockAsThePlainCodecReadsIt) {
  const Bytes progressive = testing::Concat(
      testing::RewriteCoefficients(testing::StreamOf(file_), testing::Rewrite::Progressive),
      testing::TrailerOf(file_));
  for (const Bytes *file : {static_cast<const Bytes *>(&file_), &progressive}) {
    const testing::StreamCoefficients oracle = testing::ReadCoefficients(testing::StreamOf(*file));
    CarrierLog log;
    ExtractJpegFromMemory(*module_, file->data(), static_cast<int64_t>(file->size()), nullptr, &log);
    ASSERT_TRUE(log.complete);
    int64_t blocks = 0;
    for (const testing::CoefficientPlane &plane : oracle.planes) {
      blocks += int64_t{plane.widthInBlocks} * plane.heightInBlocks;
    }
    EXPECT_EQ(log.blockCount, blocks);
    for (size_t ci = 0; ci < oracle.planes.size(); ++ci) {
      EXPECT_TRUE(std::equal(log.steps[ci], log.steps[ci] + 64, oracle.planes[ci].steps.begin()))
          << "component " << ci;
    }
    std::set<std::tuple<int, int, int>> seen;  // each block once
    int64_t k = 0;
    for (int64_t b = 0; b < log.blockCount; ++b) {
      const CarrierBlock &entry = log.blocks[b];
      EXPECT_TRUE(seen.insert({entry.component, entry.row, entry.column}).second) << "block " << b;
      const JCOEF *block = oracle.planes[entry.component].Block(entry.row, entry.column);
      ASSERT_EQ(entry.dc, block[0]) << "block " << b;
      // With each carrier, whether it is 4 or -4, where it stands, and
      // whether a 3 or -3 stands between it and the carrier before.
      int carriers = 0;
      bool shortSince = false;
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ((log.positions[b] >> i) & 1, block[i] > 3 || block[i] < -3) << "block " << b;
        if (block[i] > 3 || block[i] < -3) {
          ASSERT_EQ(CarrierBit(log, k + carriers), block[i] & 1) << "block " << b;
          ASSERT_EQ((log.edges[b].lowest >> carriers) & 1, block[i] == 4 || block[i] == -4) << "block " << b;
          ASSERT_EQ((log.edges[b].shortBefore >> carriers) & 1, shortSince) << "block " << b;
          ++carriers;
          shortSince = false;
        }
        shortSince |= block[i] == 3 || block[i] == -3;
      }
      ASSERT_EQ(carriers, entry.carriers) << "block " << b;
      if (carriers < 64) {
        ASSERT_EQ((log.edges[b].shortBefore >> carriers) & 1, shortSince) << "block " << b;
      }
      k += carriers;
    }
    EXPECT_EQ(k, log.carrierCount);
    ReleaseCarrierLog(log);
  }
}

// Each cell checks the carriers of every block whose pixels cover it, as
// the plain codec reads them: at 244 x 180 the last chroma blocks reach past
// the picture's last column and row of cells.
TEST_F(JpegTamperMap, AnIntactStillMarksNoCellAndChecksTheCarriersOverEachCell) {
  Embedding failure;
  const int32_t length = ComposeWatermarkedJpeg(
      *module_, testing::MakePhotoFrame(244, 180, 6).data(),
      testing::Bgr24Frame(244, 180, RowOrder::TopFirst), 95, failure);
  ASSERT_GT(length, 0);
  const Bytes cut(module_->StreamBuffer.data, module_->StreamBuffer.data + length);
  for (const auto &[file, width, height] :
       {std::tuple<const Bytes &, int, int>{file_, kWidth, kHeight}, {cut, 244, 180}}) {
    OwnedMap owned(width, height);
    CarrierLog log;
    EXPECT_TRUE(Map(file, owned, log).empty()) << width;
    EXPECT_GT(log.carrierCount, 2 * 1024);
    ReleaseCarrierLog(log);
    const testing::StreamCoefficients oracle = testing::ReadCoefficients(testing::StreamOf(file));
    std::vector<int32_t> expected(owned.cells.size(), 0);
    for (const testing::CoefficientPlane &plane : oracle.planes) {
      const int across = oracle.planes[0].hSampling / plane.hSampling;
      const int down = oracle.planes[0].vSampling / plane.vSampling;
      for (int r = 0; r < plane.heightInBlocks; ++r) {
        for (int c = 0; c < plane.widthInBlocks; ++c) {
          const JCOEF *block = plane.Block(r, c);
          const auto carriers = static_cast<int32_t>(
              std::count_if(block, block + 64, [](JCOEF v) { return v > 3 || v < -3; }));
          for (int y = r * down; y < std::min((r + 1) * down, owned.map.rows); ++y) {
            for (int x = c * across; x < std::min((c + 1) * across, owned.map.columns); ++x) {
              expected[static_cast<size_t>(y) * owned.map.columns + x] += carriers;
            }
          }
        }
      }
    }
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(owned.cells[i].checked, expected[i]) << width << " cell " << i;
    }
  }
}

TEST_F(JpegTamperMap, WithoutRoomForTheCarriersTheCheckGoesOnAndTheMapIsRefused) {
  for (const long k : {1, 2, 3}) {  // the log's blocks, its bits, then its edges
    CarrierLog log;
    FailAllocationNumber(k);
    const Extraction result =
        ExtractJpegFromMemory(*module_, file_.data(), static_cast<int64_t>(file_.size()), nullptr, &log);
    EXPECT_EQ(FailAllocationNumber(0), 0) << k;
    EXPECT_EQ(result.status, ExtractStatus::Intact) << k;
    EXPECT_FALSE(log.complete) << k;
    OwnedMap owned(kWidth, kHeight);
    EXPECT_FALSE(MapJpegCarriers(log, module_->LogoBits, module_->RotationOffset, owned.map)) << k;
    ReleaseCarrierLog(log);
  }
}

TEST_F(JpegTamperMap, AStillThatIsNotDecodedLeavesNoCarriersOfTheOneBefore) {
  CarrierLog log;
  ExtractJpegFromMemory(*module_, file_.data(), static_cast<int64_t>(file_.size()), nullptr, &log);
  ASSERT_TRUE(log.complete);
  Bytes broken = file_;
  broken.back() ^= 0x40;  // the rotation word: the trailer is no longer ours
  EXPECT_EQ(ExtractJpegFromMemory(*module_, broken.data(), static_cast<int64_t>(broken.size()), nullptr, &log).status,
            ExtractStatus::BrokenTrailer);
  OwnedMap owned(kWidth, kHeight);
  EXPECT_FALSE(MapJpegCarriers(log, module_->LogoBits, module_->RotationOffset, owned.map));
  ReleaseCarrierLog(log);
}

// Gives a block fresh values: `carriers` carriers of random size and sign
// at random places, nothing else.
void Repaint(JCOEF *block, uint32_t &state, int carriers) {
  std::fill(block, block + 64, 0);
  for (int placed = 0; placed < carriers;) {
    const int k = static_cast<int>(Noise(state) % 64);
    if (block[k] != 0) continue;
    const int magnitude = 4 + static_cast<int>(Noise(state) % 40);
    block[k] = static_cast<JCOEF>(Noise(state) % 2 ? magnitude : -magnitude);
    ++placed;
  }
}

TEST_F(JpegTamperMap, MarksTheEditedBlocksAndFollowsShiftedCarriers) {
  // Luminance blocks of 250 x 190: 32 x 24, of which the last column and
  // row are partly outside the picture; chroma blocks of 16 x 16 pixels.
  // The regions cover whole MCUs: the luminance blocks of an MCU alternate
  // rows, so a clean block between two edited ones of one MCU has too few
  // carriers of its own to confirm a shift.
  struct Region {
    int component, top, left, bottom, right;  // blocks, inclusive
    int carriers;                            // per repainted block
  };
  struct Case {
    const char *name;
    std::vector<Region> regions;
    Cells cells;  // marked, all of them
    Cells maybe;  // may be marked: blocks left with a carrier or two
  } const cases[] = {
      {"one block, carriers added", {{0, 10, 12, 10, 12, 60}}, CellsOf(10, 12, 10, 12), {}},
      {"one block, carriers kept", {{0, 3, 3, 3, 3, 0}}, CellsOf(3, 3, 3, 3), {}},
      {"whole MCUs at the picture's corner", {{0, 20, 28, 23, 31, 40}}, CellsOf(20, 28, 23, 31), {}},
      {"one chroma block", {{1, 5, 7, 5, 7, 30}}, CellsOf(10, 14, 11, 15), {}},
      {"whole MCUs painted flat: no carriers left",
       {{0, 8, 8, 11, 19, -1}, {1, 4, 4, 5, 9, -1}, {2, 4, 4, 5, 9, -1}},
       CellsOf(8, 8, 11, 19), {}},
      {"carriers removed before two regions",
       {{0, 2, 4, 3, 13, 1}, {0, 8, 20, 9, 23, 30}, {0, 14, 2, 15, 7, 20}},
       Union(CellsOf(8, 20, 9, 23), CellsOf(14, 2, 15, 7)),
       CellsOf(2, 4, 3, 13)},
  };
  for (const Case &c : cases) {
    uint32_t state = 7;
    int64_t firstBefore = 0, firstAfter = 0;  // carriers of the first region
    const Bytes edited = Edited([&](int component, int row, int column, JCOEF *block) {
      for (const Region &region : c.regions) {
        const bool first = &region == &c.regions.front();
        if (component != region.component || row < region.top || row > region.bottom ||
            column < region.left || column > region.right) {
          continue;
        }
        const int before = static_cast<int>(std::count_if(block, block + 64, [](JCOEF v) { return v > 3 || v < -3; }));
        // 0 keeps the block's number of carriers but not their values; -1
        // leaves it none, only a small DC.
        const int after = region.carriers == 0 ? before : std::max(region.carriers, 0);
        Repaint(block, state, after);
        if (region.carriers < 0) block[0] = 2;
        if (first) {
          firstBefore += before;
          firstAfter += after;
        }
      }
    });
    if (std::string(c.name).find("removed") != std::string::npos) {
      ASSERT_LT(firstAfter + 64, firstBefore) << "the first region must remove carriers";
    }
    OwnedMap owned(kWidth, kHeight);
    CarrierLog log;
    const Cells altered = Map(edited, owned, log);
    // Edited in place, not saved again: every mismatch is the edit's.
    EXPECT_FALSE(owned.map.savedAgain) << c.name;
    if (c.maybe.empty()) {
      EXPECT_EQ(altered, c.cells) << c.name;
    } else {
      EXPECT_TRUE(std::includes(altered.begin(), altered.end(), c.cells.begin(), c.cells.end())) << c.name;
      const Cells allowed = Union(c.cells, c.maybe);
      EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), altered.begin(), altered.end())) << c.name;
      EXPECT_GT(altered.size(), c.cells.size()) << c.name;
    }
    ReleaseCarrierLog(log);
  }
}

// The spans across which the path's shift jumped, on carrier logs built
// by hand: textured blocks of 16 carriers written under the shift the path
// holds there, unless a case says otherwise, and flat blocks between them.
// A span counts only where the shift fell (carriers taken away), between
// blocks that confirm the shifts on either side, and only by more than a
// re-save's edges could move it.
TEST(JumpSpans, MarkTheBlocksBetweenConfirmedShiftsOnlyWhereNoDriftExplainsTheJump) {
  uint8_t logo[kLogoBitCount];
  uint32_t state = 11;
  for (uint8_t &bit : logo) bit = static_cast<uint8_t>(Noise(state) & 1);
  const ExpectedCycle cycle = MakeExpectedCycle(logo, 0);
  struct Run {
    int blocks;
    int carriers;       // each
    int64_t pathShift;  // the path's shift there
    int64_t written;    // the shift the carriers fit
    int edges;          // each block's places where a re-save may move the shift
    bool spanned;
  };
  struct Case {
    const char *name;
    std::vector<Run> runs;
  } const cases[] = {
      {"carriers painted away between textured blocks",
       {{6, 16, 0, 0, 0, false}, {8, 0, 0, 0, 0, true}, {6, 16, -200, -200, 0, false}}},
      {"as many carriers added, which mismatch where they stand instead",
       {{6, 16, 0, 0, 0, false}, {8, 0, 0, 0, 0, false}, {6, 16, 200, 200, 0, false}}},
      {"a fall of 17 across 24 places a re-save may move the shift",
       {{6, 16, 0, 0, 0, false}, {8, 0, 0, 0, 3, false}, {6, 16, -17, -17, 0, false}}},
      {"a fall of 24 across them",
       {{6, 16, 0, 0, 0, false}, {8, 0, 0, 0, 3, true}, {6, 16, -24, -24, 0, false}}},
      {"a detour of the path the carriers do not follow before it holds",
       {{6, 16, 0, 0, 0, false}, {3, 16, -300, 0, 0, false}, {6, 16, -300, -300, 0, false}}},
      {"no block confirms the shift after the fall",
       {{6, 16, 0, 0, 0, false}, {8, 0, 0, 0, 0, false}, {20, 1, -200, -200, 0, false}}},
  };
  for (const Case &c : cases) {
    std::vector<CarrierBlock> blocks;
    std::vector<BlockEdges> edges;
    std::vector<BlockShift> path;
    std::vector<uint8_t> expected;
    std::vector<uint64_t> bits(64, 0);
    int64_t at = 0;
    for (const Run &run : c.runs) {
      for (int k = 0; k < run.blocks; ++k) {
        blocks.push_back(CarrierBlock{0, static_cast<uint16_t>(blocks.size()), 0,
                                      static_cast<uint8_t>(run.carriers), 0});
        edges.push_back(BlockEdges{0, LowBits(run.edges)});
        path.push_back(BlockShift{run.pathShift, false});
        expected.push_back(run.spanned ? 1 : 0);
        for (int i = 0; i < run.carriers; ++i, ++at) {
          bits[static_cast<size_t>(at >> 6)] |= ExpectedBit(cycle, at - run.written) << (at & 63);
        }
      }
    }
    CarrierLog log;
    log.blocks = blocks.data();
    log.blockCount = static_cast<int64_t>(blocks.size());
    log.edges = edges.data();
    log.bits = bits.data();
    log.carrierCount = at;
    std::vector<uint8_t> spanned(blocks.size(), 9);
    ASSERT_TRUE(FindJumpSpans(log, cycle, path.data(), spanned.data())) << c.name;
    EXPECT_EQ(expected, spanned) << c.name;
  }
}

// A still saved again whole at its quality, by the plain codec, with its
// trailer copied back, once as it is and once with a box painted over it
// first: the save changes carriers all over the picture, and some appear
// or vanish, moving every later carrier's number. The map marks nothing in
// the first, and in the second the box and at most the MCUs around it;
// also where a saturated sun, clipped at 255, flips most of the carriers
// around its rim. (At quality 90 that scene keeps one MCU marked just past
// the box's right edge, where the path loses the shift after it.)
TEST_F(JpegTamperMap, MarksAPaintedBoxAndNotTheResaveAroundIt) {
  // MCU rows 4..7 and columns 5..10, in pixels.
  constexpr int kTop = 64, kLeft = 80, kBottom = 127, kRight = 175;
  const Cells box = CellsOf(kTop / 8, kLeft / 8, kBottom / 8, kRight / 8);
  const Cells around = CellsOf(kTop / 8 - 2, kLeft / 8 - 2, kBottom / 8 + 2, kRight / 8 + 2);
  struct Case {
    int quality;
    bool sun;
  };
  for (const Case scene : {Case{75, false}, Case{90, false}, Case{75, true}}) {
    const int quality = scene.quality;
    SCOPED_TRACE(scene.sun ? "a sky with a sun" : "a photograph");
    Bytes frame = testing::MakePhotoFrame(kWidth, kHeight, 9);
    // A sky brightening downwards over the picture's top third, and the
    // sun in it.
    for (int y = 0; scene.sun && y < kHeight / 3; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint8_t *bgr = &frame[(size_t(y) * kWidth + x) * 3];
        const double v = 3.0 * y / kHeight;
        bgr[0] = uint8_t(230 - 20 * v);
        bgr[1] = uint8_t(140 + 90 * v);
        bgr[2] = uint8_t(90 + 120 * v);
        if ((x - 200) * (x - 200) + (y - 30) * (y - 30) < 24 * 24) {
          bgr[0] = 170, bgr[1] = 236, bgr[2] = 255;
        }
      }
    }
    Embedding failure;
    const int32_t length = ComposeWatermarkedJpeg(
        *module_, frame.data(),
        testing::Bgr24Frame(kWidth, kHeight, RowOrder::TopFirst), quality, failure);
    ASSERT_GT(length, 0);
    const Bytes still(module_->StreamBuffer.data, module_->StreamBuffer.data + length);
    Bytes pixels = testing::DecodePixels(testing::StreamOf(still));
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
    const auto saved = [&](const Bytes &picture) {
      return testing::Concat(testing::PlainEncode(picture, kWidth, kHeight, quality),
                             testing::TrailerOf(still));
    };
    OwnedMap resaved(kWidth, kHeight);
    CarrierLog log;
    EXPECT_EQ(Cells{}, Map(saved(pixels), resaved, log)) << quality;
    EXPECT_TRUE(resaved.map.savedAgain) << quality;
    EXPECT_FALSE(resaved.map.cannotLocalise) << quality;

    uint32_t state = 11;
    for (int y = kTop; y <= kBottom; ++y) {
      for (int x = kLeft; x <= kRight; ++x) {
        for (int c = 0; c < 3; ++c) pixels[(size_t(y) * kWidth + x) * 3 + c] = Noise(state) & 0xFF;
      }
    }
    OwnedMap painted(kWidth, kHeight);
    const Cells altered = Map(saved(pixels), painted, log);
    EXPECT_TRUE(painted.map.savedAgain) << quality;
    size_t inBox = 0;
    for (const auto &cell : box) inBox += altered.count(cell);
    EXPECT_GE(inBox * 10, box.size() * 9) << quality << ": " << inBox << " of " << box.size();
    Cells outside;
    std::set_difference(altered.begin(), altered.end(), around.begin(), around.end(),
                        std::inserter(outside, outside.end()));
    EXPECT_EQ(Cells{}, outside) << quality;
    ReleaseCarrierLog(log);
  }
}

// Whole MCUs copied from one place of the still to another, coefficient for
// coefficient, as a lossless crop and drop does: the copy's carriers are
// genuine ones under another numbering. Most of the copy is marked; the
// original and the rest are not.
TEST_F(JpegTamperMap, MarksARegionCopiedLosslesslyFromElsewhereInTheStill) {
  const testing::StreamCoefficients source = testing::ReadCoefficients(testing::StreamOf(file_));
  // Six MCUs by three: from MCU row 1, column 1 to MCU row 7, column 8.
  constexpr int kFromRow = 1, kFromColumn = 1, kToRow = 7, kToColumn = 8, kRows = 3, kColumns = 6;
  const Bytes edited = Edited([&](int component, int row, int column, JCOEF *block) {
    const int side = component == 0 ? 2 : 1;  // blocks of an MCU per side
    const int mcuRow = row / side, mcuColumn = column / side;
    if (mcuRow < kToRow || mcuRow >= kToRow + kRows || mcuColumn < kToColumn ||
        mcuColumn >= kToColumn + kColumns) {
      return;
    }
    const JCOEF *from = source.planes[component].Block(row + (kFromRow - kToRow) * side,
                                                      column + (kFromColumn - kToColumn) * side);
    std::copy(from, from + 64, block);
  });
  OwnedMap owned(kWidth, kHeight);
  CarrierLog log;
  const Cells altered = Map(edited, owned, log);
  const Cells copy = CellsOf(2 * kToRow, 2 * kToColumn, 2 * (kToRow + kRows) - 1,
                             2 * (kToColumn + kColumns) - 1);
  size_t marked = 0;
  for (const auto &cell : copy) marked += altered.count(cell);
  // Where the numbering jumps into the copy and out of it, the MCU beside it
  // may be marked too.
  const Cells beside = CellsOf(2 * kToRow, 2 * kToColumn - 2, 2 * (kToRow + kRows) - 1,
                               2 * (kToColumn + kColumns) + 1);
  size_t outside = 0;
  for (const auto &cell : altered) outside += beside.count(cell) == 0;
  EXPECT_GE(marked * 3, copy.size() * 2) << marked << " of " << copy.size();
  EXPECT_EQ(0u, outside);
  ReleaseCarrierLog(log);
}

// Without room for the labelling, its weights or the copy search, the map
// still marks the painted region: the shift in force holds from there, and
// nothing is lost or left allocated.
TEST_F(JpegTamperMap, WithoutRoomToLabelTheMapStillMarksTheEdit) {
  const Bytes edited = Edited([state = 5u](int component, int row, int column, JCOEF *block) mutable {
    if (component == 0 && row >= 6 && row <= 9 && column >= 8 && column <= 15) {
      Repaint(block, state, 12);
    }
  });
  CarrierLog log;
  ExtractJpegFromMemory(*module_, edited.data(), static_cast<int64_t>(edited.size()), nullptr, &log);
  ASSERT_TRUE(log.complete);
  const Cells region = CellsOf(6, 8, 9, 15);
  // The map's allocations in turn, until one past the last.
  for (long k = 1;; ++k) {
    OwnedMap owned(kWidth, kHeight);
    FailAllocationNumber(k);
    EXPECT_TRUE(MapJpegCarriers(log, module_->LogoBits, module_->RotationOffset, owned.map)) << k;
    if (FailAllocationNumber(0) != 0) break;
    const Cells altered = owned.Altered();
    EXPECT_TRUE(std::includes(altered.begin(), altered.end(), region.begin(), region.end())) << k;
  }
  ReleaseCarrierLog(log);
}

TEST_F(JpegTamperMap, ARegionPaintedOverGivesOneRectangleScoredNearOneHalf) {
  const Bytes edited = Edited([state = 3u](int component, int row, int column, JCOEF *block) mutable {
    if (component == 0 && row >= 6 && row <= 13 && column >= 8 && column <= 19) {
      Repaint(block, state, 12);
    }
  });
  OwnedMap owned(kWidth, kHeight);
  CarrierLog log;
  EXPECT_EQ(Map(edited, owned, log), CellsOf(6, 8, 13, 19));
  const std::vector<TamperRect> rects = owned.Rectangles();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x, 64);
  EXPECT_EQ(rects[0].y, 48);
  EXPECT_EQ(rects[0].width, 96);
  EXPECT_EQ(rects[0].height, 64);
  EXPECT_GT(rects[0].score, 0.35);
  EXPECT_LT(rects[0].score, 0.65);
  ReleaseCarrierLog(log);
}

// The map through the export, from the same check as the verdict beside it.
TEST_F(JpegTamperMap, TheExportLendsTheCallersRoomAndGivesTheVerdictBesideIt) {
  const Bytes logo = testing::DefaultLogoFile();
  testing::LoadedLibrary lib(&logo);
  ASSERT_NE(nullptr, lib.mapStill);
  const std::string path = lib.File("painted.jpg");
  testing::WriteBytes(path, Edited([state = 5u](int component, int row, int column, JCOEF *block) mutable {
    if (component == 0 && row >= 6 && row <= 9 && column >= 4 && column <= 11) Repaint(block, state, 12);
  }));
  // The engine's map of the same file, to hold the export's to.
  TamperGrid grid;
  QuarnVerdict engineVerdict;
  VerifyStill(*module_, path.c_str(), engineVerdict, &grid);
  ASSERT_GT(grid.map.columns, 0);
  const size_t count = static_cast<size_t>(grid.map.columns) * grid.map.rows;

  std::vector<QuarnTamperCell> cells(count);
  QuarnTamperRect rects[4];
  QuarnVerdict verdict;
  verdict.size = sizeof verdict;
  QuarnTamperMap map{};
  map.size = sizeof map;
  map.cells = cells.data();
  map.cellCapacity = static_cast<int>(count);
  map.rects = rects;
  map.rectCapacity = 4;
  ASSERT_EQ(1, lib.mapStill(path.c_str(), &verdict, &map));
  EXPECT_EQ(QUARN_VERDICT_ALTERED, verdict.verdict);
  EXPECT_EQ(1, map.mapped);
  EXPECT_EQ(kWidth, map.width);
  EXPECT_EQ(32, map.columns);
  EXPECT_EQ(24, map.rows);
  EXPECT_EQ(1, map.cellsFilled);
  EXPECT_EQ(CountAlteredCells(grid.map), map.alteredCells);
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(grid.map.cells[i].checked, cells[i].checked) << i;
    ASSERT_EQ(grid.map.cells[i].mismatched, cells[i].mismatched) << i;
  }
  // The painted blocks, 32,48 64x32, and at most the clean blocks of one MCU
  // after them where the shift changes.
  ASSERT_EQ(1, map.rectCount);
  EXPECT_EQ(32, rects[0].x);
  EXPECT_EQ(48, rects[0].y);
  EXPECT_GE(rects[0].width, 64);
  EXPECT_LE(rects[0].width, 64 + 16);
  EXPECT_EQ(32, rects[0].height);

  // Too little room for the grid: the counts and rectangles all the same.
  QuarnTamperMap small{};
  small.size = sizeof small;
  small.cells = cells.data();
  small.cellCapacity = static_cast<int>(count) - 1;
  ASSERT_EQ(1, lib.mapStill(path.c_str(), &verdict, &small));
  EXPECT_EQ(1, small.mapped);
  EXPECT_EQ(0, small.cellsFilled);
  EXPECT_EQ(map.alteredCells, small.alteredCells);
  EXPECT_EQ(1, small.rectCount);

  // Arguments the export refuses, and a file that is no still: no map.
  QuarnTamperMap refused = map;
  refused.rectCapacity = -1;
  EXPECT_EQ(0, lib.mapStill(path.c_str(), &verdict, &refused));
  refused = map;
  refused.size = static_cast<int>(kTamperMapFirstVersionBytes) - 1;
  EXPECT_EQ(0, lib.mapStill(path.c_str(), &verdict, &refused));
  EXPECT_EQ(0, lib.mapStill(path.c_str(), &verdict, nullptr));
  EXPECT_EQ(0, lib.mapStill(path.c_str(), nullptr, &map));
  testing::WriteBytes(path, Bytes(100, 0x42));
  ASSERT_EQ(1, lib.mapStill(path.c_str(), &verdict, &map));
  EXPECT_EQ(0, map.mapped);
  EXPECT_EQ(0, map.rectCount);
  EXPECT_EQ(QUARN_VERDICT_NOT_WATERMARKED, verdict.verdict);
  ReleaseTamperGrid(grid);
}

// A still saved again as a whole, nothing drawn: the export says so from
// the map's own findings, and a caller built against the first version of
// the structure, which ends before them, gets its part and no more.
TEST_F(JpegTamperMap, TheExportHandsOverTheWholeStillsFindingsAsFarAsTheCallerKnowsThem) {
  const Bytes logo = testing::DefaultLogoFile();
  testing::LoadedLibrary lib(&logo);
  ASSERT_NE(nullptr, lib.mapStill);
  Embedding failure;
  const int32_t length = ComposeWatermarkedJpeg(
      *module_, testing::MakePhotoFrame(kWidth, kHeight, 9).data(),
      testing::Bgr24Frame(kWidth, kHeight, RowOrder::TopFirst), 75, failure);
  ASSERT_GT(length, 0);
  const Bytes still(module_->StreamBuffer.data, module_->StreamBuffer.data + length);
  Bytes pixels = testing::DecodePixels(testing::StreamOf(still));
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  const std::string path = lib.File("resaved.jpg");
  testing::WriteBytes(path, testing::Concat(testing::PlainEncode(pixels, kWidth, kHeight, 75),
                                            testing::TrailerOf(still)));
  TamperGrid grid;
  QuarnVerdict verdict;
  VerifyStill(*module_, path.c_str(), verdict, &grid);
  ASSERT_TRUE(grid.map.savedAgain);

  QuarnTamperMap map{};
  map.size = sizeof map;
  verdict.size = sizeof verdict;
  ASSERT_EQ(1, lib.mapStill(path.c_str(), &verdict, &map));
  EXPECT_EQ(static_cast<int>(sizeof map), map.size);
  EXPECT_EQ(1, map.mapped);
  EXPECT_EQ(1, map.savedAgain);
  EXPECT_EQ(grid.map.cannotLocalise ? 1 : 0, map.cannotLocalise);

  QuarnTamperMap first;
  std::memset(&first, 0x5A, sizeof first);
  first.size = static_cast<int>(kTamperMapFirstVersionBytes);
  first.cellCapacity = first.rectCapacity = 0;
  first.cells = nullptr;
  first.rects = nullptr;
  ASSERT_EQ(1, lib.mapStill(path.c_str(), &verdict, &first));
  EXPECT_EQ(static_cast<int>(kTamperMapFirstVersionBytes), first.size);
  EXPECT_EQ(1, first.mapped);
  EXPECT_EQ(map.alteredCells, first.alteredCells);
  EXPECT_EQ(0x5A5A5A5A, first.savedAgain);
  EXPECT_EQ(0x5A5A5A5A, first.cannotLocalise);
  ReleaseTamperGrid(grid);
}

}  // namespace
}  // namespace quarn
