#include "tamper/jpeg_tamper_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "module/watermark_module.h"
#include "module/bit_words.h"
#include "tamper/changed_blocks.h"
#include "tamper/copied_runs.h"
#include "tamper/expected_cycle.h"
#include "tamper/map_settings.h"
#include "tamper/resave_likelihood.h"
#include "tamper/resave_test.h"
#include "tamper/shift_spans.h"

namespace quarn {

namespace {


// Where carriers mismatch, each block is labelled either left alone, all
// its carriers fitting the shift in force, or changed by the edit. A changed
// block may have gained or lost carriers, so the shift may move there. The
// labelling that costs least is found by a Viterbi search over the
// kChangeStates shifts of a window that follows the cheapest (the costs in
// map_settings.h). It gives the path of shifts; which blocks were changed is
// then weighed over all labellings near it (changed_blocks.h).
constexpr int32_t kUnreached = INT32_MAX / 2;
constexpr uint8_t kLeftAlone = 0xFF;  // a block's state came from the same shift

// The labelling's states: for each shift of the window, the least cost of a
// labelling that ends there, and the carriers fitting it since the last
// changed block on that labelling.
struct Window {
  int64_t centre = 0;
  int32_t cost[kChangeStates];
  int32_t run[kChangeStates];
};

// A window as it stood before block, whose carriers start at start.
struct Mark {
  Window window;
  int64_t block;
  int64_t start;
};

// The state with the least cost, the one nearest the centre on a tie.
int Cheapest(const Window &window) {
  int best = kChangeWindow;
  for (int d = 1; d <= kChangeWindow; ++d) {
    if (window.cost[kChangeWindow - d] < window.cost[best]) best = kChangeWindow - d;
    if (window.cost[kChangeWindow + d] < window.cost[best]) best = kChangeWindow + d;
  }
  return best;
}

class Alignment final : public McuWeigher {
 public:
  Alignment(const CarrierLog &log, const ExpectedCycle &cycle, TamperMap &map)
      : log_(log), cycle_(cycle), map_(map) {
    // The decoder takes whole sampling ratios only, so each block covers
    // whole cells.
    for (int ci = 0; ci < log.components; ++ci) {
      cellsAcross_[ci] = log.maxHSampling / log.hSampling[ci];
      cellsDown_[ci] = log.maxVSampling / log.vSampling[ci];
    }
    mcus_.cellsAcross = log.maxHSampling;
    mcus_.cellsDown = log.maxVSampling;
    mcus_.columns = (map.columns + mcus_.cellsAcross - 1) / mcus_.cellsAcross;
    mcus_.rows = (map.rows + mcus_.cellsDown - 1) / mcus_.cellsDown;
  }

  int64_t Committed() const { return next_; }

  // Makes room to keep each block's shift and whether it was marked, for
  // MarkCopies; without memory the map goes on without looking for copies.
  void KeepBlocks() {
    const auto blocks = static_cast<size_t>(log_.blockCount);
    kept_ = static_cast<BlockShift *>(AllocateBytes(blocks * sizeof(BlockShift)));
    if (kept_ != nullptr) std::fill(kept_, kept_ + blocks, BlockShift{});
    const auto mcus = static_cast<size_t>(mcus_.columns * mcus_.rows);
    mcus_.mcus = static_cast<McuEvidence *>(AllocateBytes(mcus * sizeof(McuEvidence)));
    if (mcus_.mcus != nullptr) std::fill(mcus_.mcus, mcus_.mcus + mcus, McuEvidence{});
  }

  // Each MCU's carriers, luminance and chroma apart, and how many of them
  // mismatch under the shift the path holds in their blocks; where each
  // MCU's blocks lie in the log, for weighing it again.
  void GatherMcuEvidence() {
    if (kept_ == nullptr) {
      ReleaseBytes(mcus_.mcus);
      mcus_.mcus = nullptr;
    }
    if (mcus_.mcus == nullptr) return;
    const auto count = static_cast<size_t>(mcus_.columns * mcus_.rows);
    places_ = static_cast<McuPlace *>(AllocateBytes(count * sizeof(McuPlace)));
    if (places_ == nullptr) {
      ReleaseBytes(mcus_.mcus);
      mcus_.mcus = nullptr;
      return;
    }
    std::fill(places_, places_ + count, McuPlace{});
    int64_t at = 0;  // the block's first carrier
    for (int64_t b = 0; b < log_.blockCount; ++b) {
      const CarrierBlock &block = log_.blocks[b];
      const int64_t i = McuIndex(block);
      McuPlace &place = places_[i];
      if (place.blocks == 0) {
        place = McuPlace{b, at, static_cast<int32_t>(kept_[b].shift & (kLogoBitCount - 1)), 0, true};
      }
      place.contiguous = place.contiguous && place.firstBlock + place.blocks == b;
      ++place.blocks;
      McuEvidence &mcu = mcus_.mcus[i];
      if (block.carriers == 0) {
        mcu.emptied += kept_[b].altered;
        continue;
      }
      McuCarriers &kind = mcu.kinds[KindOfBlock(log_, block)];
      kind.checked += block.carriers;
      kind.mismatched += static_cast<int32_t>(Mismatches(at, block.carriers, kept_[b].shift));
      at += block.carriers;
    }
    MarkNearClipping();
  }

  // Marks each MCU whose mean colour, from its blocks' DCs, lies within
  // kClipHeadroom of 0 or 255 in any of R, G and B.
  void MarkNearClipping() {
    const auto count = static_cast<size_t>(mcus_.columns * mcus_.rows);
    auto *sums = static_cast<McuLevels *>(AllocateBytes(count * sizeof(McuLevels)));
    if (sums == nullptr) return;
    std::fill(sums, sums + count, McuLevels{});
    for (int64_t b = 0; b < log_.blockCount; ++b) {
      const CarrierBlock &block = log_.blocks[b];
      if (block.component >= kColourComponents) continue;
      McuLevels &levels = sums[McuIndex(block)];
      // A DC of d is a mean of d * step / 8 about the middle level.
      levels.sum[block.component] += block.dc * log_.steps[block.component][0] / 8.0;
      ++levels.blocks[block.component];
    }
    for (size_t i = 0; i < count; ++i) {
      double mean[kColourComponents] = {};
      for (int c = 0; c < kColourComponents; ++c) {
        if (sums[i].blocks[c] > 0) mean[c] = sums[i].sum[c] / sums[i].blocks[c];
      }
      const double y = mean[0] + 128, cb = mean[1], cr = mean[2];
      const double rgb[] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
      double headroom = 255;
      for (const double v : rgb) headroom = std::min({headroom, v, 255 - v});
      sums[i].clipping = headroom < kClipHeadroom;
    }
    for (int64_t y = 0; y < mcus_.rows; ++y) {
      for (int64_t x = 0; x < mcus_.columns; ++x) {
        bool near = false;
        for (int64_t dy = -1; dy <= 1; ++dy) {
          for (int64_t dx = -1; dx <= 1; ++dx) {
            const int64_t r = y + dy, c = x + dx;
            if (r < 0 || r >= mcus_.rows || c < 0 || c >= mcus_.columns) continue;
            near = near || sums[r * mcus_.columns + c].clipping;
          }
        }
        mcus_.mcus[y * mcus_.columns + x].nearClipping = near;
      }
    }
    ReleaseBytes(sums);
  }

  void CountClasses(const uint8_t *skip, ClassCounts &counts) const override {
    ForEachCarrier([&](int64_t mcu, int carrierClass, uint64_t mismatched) {
      if (skip[mcu] != 0) return;
      ++counts.checked[carrierClass];
      counts.mismatched[carrierClass] += static_cast<int64_t>(mismatched);
    });
  }

  void SumEvidence(const double *mismatched, const double *fitting,
                   double *evidence) const override {
    std::fill(evidence, evidence + mcus_.columns * mcus_.rows, 0.0);
    ForEachCarrier([&](int64_t mcu, int carrierClass, uint64_t differs) {
      evidence[mcu] += differs != 0 ? mismatched[carrierClass] : fitting[carrierClass];
    });
  }

  double Weigh(int64_t mcu, const double *rates) const override {
    const McuPlace &place = places_[mcu];
    if (!place.contiguous || place.blocks == 0) return NAN;
    int64_t carriers = 0;
    for (const McuCarriers &kind : mcus_.mcus[mcu].kinds) carriers += kind.checked;
    const CarrierStretch stretch{place.firstBlock, place.firstBlock + place.blocks, place.start,
                                 place.shift, mcus_.mcus[mcu].nearClipping};
    // The path may have lost the shift here: the re-save's drift is
    // followed from the path's shift and from the one that fits the MCU
    // best, each taken as likely.
    CarrierStretch found = stretch;
    int64_t mismatches = 0;
    found.shift = SearchShift(stretch.start, carriers, stretch.shift, mismatches);
    const double fromPath = ResavedLogLikelihood(log_, cycle_, stretch, rates);
    const double fromBest = ResavedLogLikelihood(log_, cycle_, found, rates);
    const double high = std::max(fromPath, fromBest);
    const double resaved =
        high + std::log(0.5 * (std::exp(fromPath - high) + std::exp(fromBest - high)));
    return static_cast<double>(carriers) * std::log(0.5) - resaved;
  }

  // Keeps in the map only the mismatches an edit explains better than a
  // re-save of the whole still (resave_test.h). Without the MCUs' evidence,
  // for want of memory, the map stays as the labelling left it.
  void TestAgainstResave(ResaveFinding &finding) {
    if (mcus_.mcus != nullptr) quarn::TestAgainstResave(mcus_, *this, map_, finding);
  }

  void Release() {
    ReleaseBytes(from_);
    ReleaseBytes(shifts_);
    ReleaseBytes(weights_);
    ReleaseBytes(shares_);
    ReleaseBytes(labels_);
    ReleaseBytes(kept_);
    ReleaseBytes(mcus_.mcus);
    ReleaseBytes(places_);
    ReleaseBytes(spanned_);
  }

  // Blocks of a region copied from elsewhere in the still count as
  // altered: their carriers, checked already, were not written where they
  // stand, so each counts as a mismatch.
  void MarkCopies() {
    const int64_t blocks = log_.blockCount;
    if (kept_ == nullptr) return;
    auto *copied = static_cast<uint8_t *>(AllocateBytes(static_cast<size_t>(blocks)));
    if (copied != nullptr && FindCopiedRuns(log_, kept_, copied)) {
      for (int64_t b = 0; b < blocks; ++b) {
        const int64_t carriers = log_.blocks[b].carriers;
        if (copied[b] && !kept_[b].altered) {
          AddToCells(log_.blocks[b], carriers > 0 ? 0 : 1, std::max<int64_t>(carriers, 1));
        }
        if (copied[b] && mcus_.mcus != nullptr) mcus_.mcus[McuIndex(log_.blocks[b])].copied = true;
      }
    }
    ReleaseBytes(copied);
  }

  // The spans across which the shift fell (shift_spans.h), and their MCUs.
  // Without memory the map goes on without them.
  void FindSpans() {
    if (kept_ == nullptr) return;
    spanned_ = static_cast<uint8_t *>(AllocateBytes(static_cast<size_t>(log_.blockCount)));
    if (spanned_ != nullptr && !FindJumpSpans(log_, cycle_, kept_, spanned_)) {
      ReleaseBytes(spanned_);
      spanned_ = nullptr;
    }
    for (int64_t b = 0; spanned_ != nullptr && b < log_.blockCount; ++b) {
      if (spanned_[b] && mcus_.mcus != nullptr) mcus_.mcus[McuIndex(log_.blocks[b])].spanned = true;
    }
  }

  // Across a re-save, each block of a span counts one mismatch, as the
  // edit took its carriers. Edited in place, a still's labelling placed
  // every move of the shift exactly, and its spans add nothing.
  void MarkSpans(const ResaveFinding &finding) {
    if (spanned_ == nullptr || !finding.savedAgain || finding.cannotLocalise) return;
    for (int64_t b = 0; b < log_.blockCount; ++b) {
      if (spanned_[b] && !kept_[b].altered) {
        AddToCells(log_.blocks[b], log_.blocks[b].carriers > 0 ? 0 : 1, 1);
      }
    }
  }

  // Mismatches of carriers [from, from + n) when carrier k was written as
  // number k - shift.
  int64_t Mismatches(int64_t from, int64_t n, int64_t shift) const {
    int64_t count = 0;
    for (int64_t k = 0; k < n; k += kWordBits) {
      const uint64_t differ = Observed(from + k) ^ Expected(from + k - shift);
      count += Popcount(differ & LowBits(n - k));
    }
    return count;
  }

  // The best shift for carriers [from, from + n) within reach of shift:
  // fewest mismatches, the one nearest shift on a tie. Shifts count modulo
  // the cycle, so by default every one of the 1024 is tried, but only those
  // whose first 64 carriers nearly agree are counted in full.
  int64_t SearchShift(int64_t from, int64_t n, int64_t shift, int64_t &mismatches,
                      int reach = kLogoBitCount / 2) const {
    int64_t best = shift;
    mismatches = Mismatches(from, n, shift);
    const uint64_t mask = LowBits(n);
    const uint64_t first = Observed(from) & mask;
    // The first 64 expected bits of shift + d and of shift - d, each one
    // bit on from the last.
    const int64_t at = from - shift;
    uint64_t up = Expected(at), down = up;
    for (int d = 1; d <= reach && mismatches > 0; ++d) {
      up = (up << 1) | ExpectedBit(at - d);
      down = (down >> 1) | (ExpectedBit(at + d + kWordBits - 1) << (kWordBits - 1));
      for (const int sign : {1, -1}) {
        if (d == kLogoBitCount / 2 && sign < 0) continue;
        // The first 64 alone may already rule it out.
        const int64_t early = Popcount((first ^ (sign > 0 ? up : down)) & mask);
        if (early > kPrefilterMismatches || early >= mismatches) continue;
        const int64_t candidate = shift + sign * d;
        const int64_t m = Mismatches(from, n, candidate);
        if (m < mismatches) {
          mismatches = m;
          best = candidate;
        }
      }
    }
    return best;
  }

  // Mismatches of carriers [from, from + n) under a shift that starts at
  // shift and may drift by up to kDrift from one word to the next, each word
  // taking the drift that fits it best, the nearest on a tie.
  int64_t DriftMismatches(int64_t from, int64_t n, int64_t shift) const {
    int64_t total = 0, drift = 0;
    for (int64_t k = 0; k < n; k += kWordBits) {
      const int64_t count = std::min<int64_t>(kWordBits, n - k);
      int64_t fewest = Mismatches(from + k, count, shift + drift), best = drift;
      for (int64_t d = 1; d <= kDrift; ++d) {
        for (const int64_t candidate : {drift - d, drift + d}) {
          const int64_t m = Mismatches(from + k, count, shift + candidate);
          if (m < fewest) {
            fewest = m;
            best = candidate;
          }
        }
      }
      total += fewest;
      drift = best;
    }
    return total;
  }

  // The logo's rows are alike, so a shift a row or two off fits most
  // carriers too: the one of them that carriers [from, from + n) fit best,
  // and its mismatches.
  int64_t RefineAlias(int64_t from, int64_t n, int64_t shift, int64_t &mismatches) const {
    int64_t best = shift;
    mismatches = Mismatches(from, n, shift);
    for (const int64_t row : {-2, -1, 1, 2}) {
      const int64_t candidate = shift + row * kLogoSide;
      const int64_t m = Mismatches(from, n, candidate);
      if (m < mismatches) {
        mismatches = m;
        best = candidate;
      }
    }
    return best;
  }

  // The block, from first (whose carriers start at start) on, before
  // which carriers fit before and from which on, up to carrier end, they fit
  // after with the fewest mismatches; the latest of them on a tie.
  int64_t JumpPlace(int64_t first, int64_t start, int64_t end, int64_t before,
                    int64_t after) const {
    int64_t total = 0;  // mismatches from the block on under after
    int64_t last = first;
    for (int64_t at = start; last < log_.blockCount && at < end; ++last) {
      const int64_t lo = std::max(at, next_), hi = std::min(at + log_.blocks[last].carriers, end);
      at += log_.blocks[last].carriers;
      total += Mismatches(lo, hi - lo, after);
    }
    int64_t best = first, fewest = total, kept = 0;
    for (int64_t b = first, at = start; b < last; ++b) {
      const int64_t lo = std::max(at, next_), hi = std::min(at + log_.blocks[b].carriers, end);
      at += log_.blocks[b].carriers;
      kept += Mismatches(lo, hi - lo, before);
      total -= Mismatches(lo, hi - lo, after);
      if (kept + total <= fewest) {
        fewest = kept + total;
        best = b + 1;
      }
    }
    return best;
  }

  // Labels the blocks from the one holding carrier next_, which fitted
  // shift, until kSettleCarriers in a row fit one shift or the carriers
  // end; commits them and returns the shift in force after them.
  int64_t Relabel(int64_t shift) {
    const int64_t firstBlock = blockIndex_;
    if (from_ == nullptr) {
      room_ = std::min(log_.blockCount - firstBlock, kLabelledBlocks);
      from_ = static_cast<uint8_t *>(AllocateBytes(static_cast<size_t>(room_) * kChangeStates));
      shifts_ = static_cast<int64_t *>(AllocateBytes(static_cast<size_t>(room_) * sizeof(int64_t)));
      weights_ = static_cast<float *>(
          AllocateBytes(static_cast<size_t>(room_) * kChangeStates * sizeof(float)));
      shares_ = static_cast<float *>(AllocateBytes(static_cast<size_t>(room_) * sizeof(float)));
      labels_ = static_cast<BlockLabel *>(
          AllocateBytes(static_cast<size_t>(room_) * sizeof(BlockLabel)));
      if (from_ == nullptr || shifts_ == nullptr || weights_ == nullptr || shares_ == nullptr ||
          labels_ == nullptr) {
        // No room to label: the shift holds, and without a path to weigh
        // them against, the mismatches stay as they are.
        Commit(log_.carrierCount, shift);
        ReleaseBytes(mcus_.mcus);
        mcus_.mcus = nullptr;
        return shift;
      }
    }
    base_ = firstBlock;
    Window window;
    window.centre = shift;
    std::fill(window.cost, window.cost + kChangeStates, kUnreached);
    std::fill(window.run, window.run + kChangeStates, 0);
    window.cost[kChangeWindow] = 0;
    // Where a shift found beyond the window may take effect from: the
    // states after the last block whose carriers fit the cheapest state,
    // and after the last that ended a run of kAnchorCarriers fitting it. A
    // block fits by chance now and then; an anchor does not.
    Mark fitted{window, firstBlock, blockStart_}, anchored = fitted;
    int64_t lastJump = -1, jumpAt = -1, jumpTo = 0;
    int64_t jumpBlock[kMostJumps], jumpFrom[kMostJumps];
    int jumps = 0;
    int64_t b = firstBlock;
    // Blocks with carriers labelled so far, and those changed on the
    // cheapest labelling: where many are, a re-encode changed carriers all
    // over, and even the right shift mismatches some.
    int64_t labelled = 0, changedSoFar = 0;
    int64_t blockStart = blockStart_, lookAt = next_ + kWordBits;
    const int64_t n = log_.carrierCount;
    for (; b < log_.blockCount; ++b) {
      if (b == jumpAt) {
        while (jumps > 0 && jumpBlock[jumps - 1] >= b) --jumps;
        jumpBlock[jumps] = b;
        const int cheapest = Cheapest(window);
        jumpFrom[jumps++] = window.centre - kChangeWindow + cheapest;
        // The shift found fits a long run ahead; the blocks right after the
        // jump may sit a few carriers off it.
        const int32_t cost = window.cost[cheapest] + kChangedCost;
        window.centre = jumpTo;
        for (int j = 0; j < kChangeStates; ++j) {
          window.cost[j] = cost + kMoveCost * std::abs(j - kChangeWindow);
        }
        std::fill(window.run, window.run + kChangeStates, 0);
        fitted = anchored = Mark{window, b, blockStart};
        jumpAt = -1;
      }
      const int64_t carriers = log_.blocks[b].carriers;
      const int64_t lo = std::max(blockStart, next_), hi = blockStart + carriers;
      blockStart = hi;
      uint8_t *from = from_ + (b - base_) * kChangeStates;
      Step(window, lo, hi - lo, from);
      shifts_[b - base_] = window.centre;
      const int best = Cheapest(window);
      const bool settled = window.run[best] >= kSettleCarriers;
      const bool anchors = window.run[best] >= kAnchorCarriers;
      const bool fits = from[best] == kLeftAlone;
      labelled += hi > lo;
      changedSoFar += hi > lo && !fits;
      Recentre(window);
      if (hi == lo && b - base_ + 1 < room_) continue;
      if (settled || hi == n || jumps == kMostJumps || b - base_ + 1 == room_) break;
      if (fits) fitted = Mark{window, b + 1, blockStart};
      if (anchors) anchored = fitted;
      if (blockStart < lookAt) continue;
      lookAt = blockStart + kWordBits;
      // A labelling may run again from the last jump, but not from before it.
      const Mark &mark = anchored.start + kRewindCarriers >= blockStart ? anchored : fitted;
      if (mark.block < lastJump) continue;
      const bool noisy =
          manyChanged_ || (labelled >= kNoisyBlocks && changedSoFar * kManyChanged > labelled);
      int64_t place = 0, found = 0;
      if (!FindFarShift(window, mark, b, blockStart, noisy, place, found) || place <= lastJump) {
        continue;
      }
      jumpAt = place;
      jumpTo = found;
      lastJump = jumpAt;
      if (jumpAt > b) continue;
      // The search runs again from the mark, up to the jump: the loop's
      // next block is the mark's.
      window = mark.window;
      b = mark.block - 1;
      blockStart = mark.start;
      lookAt = std::max(mark.start, next_) + kWordBits;
    }
    const int64_t lastBlock = std::min(b, log_.blockCount - 1);
    Traceback(window, firstBlock, lastBlock, jumpBlock, jumpFrom, jumps);
    CommitLabels(firstBlock, lastBlock, shift);
    return shifts_[lastBlock - base_];
  }

  // The Viterbi traceback, back from lastBlock, whose window is window:
  // each block's state, as an absolute shift, into shifts_ (which held its
  // window's centre), and whether it was changed into its label. At the
  // jumps' blocks the path comes from the shift the jump left.
  void Traceback(const Window &window, int64_t firstBlock, int64_t lastBlock,
                 const int64_t *jumpBlock, const int64_t *jumpFrom, int jumps) {
    int64_t at = window.centre - kChangeWindow + Cheapest(window);
    for (int64_t k = lastBlock; k >= firstBlock; --k) {
      const uint8_t *row = from_ + (k - base_) * kChangeStates;
      const int64_t centre = shifts_[k - base_];
      const uint8_t came = row[at - (centre - kChangeWindow)];
      int64_t before = came == kLeftAlone ? at : centre - kChangeWindow + came;
      if (jumps > 0 && jumpBlock[jumps - 1] == k) before = jumpFrom[--jumps];
      labels_[k - base_] = BlockLabel{came != kLeftAlone, false};
      shifts_[k - base_] = at;
      at = before;
    }
  }

  // Adds carriers [next_, to) to the cells of their blocks under shift.
  void Commit(int64_t to, int64_t shift) {
    while (next_ < to) {
      const CarrierBlock &block = log_.blocks[blockIndex_];
      const int64_t blockEnd = blockStart_ + block.carriers;
      const int64_t end = std::min(blockEnd, to);
      const int64_t mismatched = Mismatches(next_, end - next_, shift);
      AddToCells(block, end - next_, mismatched);
      Record(blockIndex_, shift, mismatched > 0);
      next_ = end;
      if (end == blockEnd) {
        carrierBlocks_ += block.carriers > 0;
        ++blockIndex_;
        blockStart_ = blockEnd;
      }
    }
  }

  // Every carrier matched: each block adds only its count, in one pass.
  void CommitIntact() {
    for (int64_t b = 0; b < log_.blockCount; ++b) {
      const CarrierBlock &block = log_.blocks[b];
      AddToCells(block, block.carriers, 0);
    }
  }

 private:
  void Record(int64_t b, int64_t shift, bool altered) {
    if (kept_ == nullptr) return;
    kept_[b].shift = shift;
    kept_[b].altered = kept_[b].altered || altered;
  }

  uint64_t Observed(int64_t k) const { return BitsAt(log_.bits, k); }

  uint64_t Expected(int64_t j) const { return ExpectedBits(cycle_, j); }

  uint64_t ExpectedBit(int64_t j) const { return quarn::ExpectedBit(cycle_, j); }

  // One block's carriers [lo, lo + count) into the window's states; from
  // gets, for each state, kLeftAlone or the state of the block before.
  void Step(Window &window, int64_t lo, int64_t count, uint8_t *from) const {
    // A changed block reaches state j from any state i at kMoveCost for
    // each shift moved: the cheapest, and from where, in a pass up and a
    // pass down; on a tie the state itself, then the one below.
    int32_t changedCost[kChangeStates];
    uint8_t changedFrom[kChangeStates];
    changedCost[0] = window.cost[0];
    changedFrom[0] = 0;
    for (int j = 1; j < kChangeStates; ++j) {
      const int32_t below = changedCost[j - 1] + kMoveCost;
      const bool own = window.cost[j] <= below;
      changedCost[j] = own ? window.cost[j] : below;
      changedFrom[j] = own ? static_cast<uint8_t>(j) : changedFrom[j - 1];
    }
    for (int j = kChangeStates - 2; j >= 0; --j) {
      const int32_t above = changedCost[j + 1] + kMoveCost;
      if (above < changedCost[j]) {
        changedCost[j] = above;
        changedFrom[j] = changedFrom[j + 1];
      }
    }
    const uint64_t mask = LowBits(count);
    const uint64_t observed = count > 0 ? Observed(lo) & mask : 0;
    // State j expects the bits from lo - (lowest + j) on: each next state's
    // start one bit lower.
    int64_t at = lo - (window.centre - kChangeWindow);
    uint64_t expected = Expected(at);
    for (int j = 0; j < kChangeStates; ++j, --at) {
      const int32_t changed = changedCost[j] + kChangedCost;
      const bool fits = ((observed ^ expected) & mask) == 0;
      expected = (expected << 1) | ExpectedBit(at - 1);
      // Selects rather than branches: whether a block fits is a coin toss.
      const bool stays = fits && window.cost[j] <= changed;
      from[j] = stays ? kLeftAlone : changedFrom[j];
      window.cost[j] = stays ? window.cost[j] : std::min(changed, kUnreached);
      window.run[j] = stays ? window.run[j] + static_cast<int32_t>(count) : 0;
    }
  }

  // Moves the window's centre to its cheapest state once that lies more
  // than half the window away.
  static void Recentre(Window &window) {
    const int delta = Cheapest(window) - kChangeWindow;
    if (std::abs(delta) <= kChangeWindow / 2) return;
    Window moved;
    moved.centre = window.centre + delta;
    for (int j = 0; j < kChangeStates; ++j) {
      const int source = j + delta;
      const bool inside = source >= 0 && source < kChangeStates;
      moved.cost[j] = inside ? window.cost[source] : kUnreached;
      moved.run[j] = inside ? window.run[source] : 0;
    }
    window = moved;
  }

  // The search beyond the window: where more than one in kCleanShare of
  // the kShiftLookahead carriers from blockStart (after block b) mismatch
  // the cheapest shift, a shift farther than the window that fits them
  // clearly better, found, and the block it takes effect at, place, where
  // the carriers after mark fit the old shift before it and found after it.
  // False where none does.
  bool FindFarShift(const Window &window, const Mark &mark, int64_t b, int64_t blockStart,
                    bool noisy, int64_t &place, int64_t &found) const {
    const int64_t span = std::min<int64_t>(kShiftLookahead, log_.carrierCount - blockStart);
    if (span < kWordBits) return false;
    const int64_t current = window.centre - kChangeWindow + Cheapest(window);
    if (Mismatches(blockStart, span, current) * kCleanShare <= span) return false;
    int64_t mismatches = 0;
    found = SearchShift(blockStart, span, current, mismatches);
    found = RefineAlias(blockStart, span, found, mismatches);
    const int64_t lost = DriftMismatches(blockStart, span, current);
    mismatches = DriftMismatches(blockStart, span, found);
    const bool fitsBetter =
        mismatches * 2 <= lost || (noisy && (lost - mismatches) * kClearMargin >= span);
    if (mismatches * kFoundShare > span || !fitsBetter) {
      // Where a re-encode leaves every shift amiss over the lookahead, a
      // shift near the window that fits the next kExactRun carriers
      // exactly, of both bits, tells it; a far one may be a region
      // copied from elsewhere, whose carriers fit exactly too.
      const int64_t ones = Popcount(Observed(blockStart) & LowBits(kExactRun));
      if (span < kExactRun || std::min(ones, kExactRun - ones) < kExactRun / 8 ||
          Mismatches(blockStart, kExactRun, current) == 0) {
        return false;
      }
      found = SearchShift(blockStart, kExactRun, current, mismatches, kExactReach);
      if (mismatches != 0) return false;
    }
    if (std::abs(found - window.centre) <= kChangeWindow) return false;
    // A mark farther back than kFarthestRewind carriers is not run again
    // from: the jump takes effect after this block.
    const int64_t before = mark.window.centre - kChangeWindow + Cheapest(mark.window);
    place = mark.start + kFarthestRewind >= blockStart
                ? JumpPlace(mark.block, mark.start, blockStart + span, before, found)
                : b + 1;
    return true;
  }

  // Labels blocks first..last changed or not by the weight of the
  // labellings near the path that change them, shift the one in force
  // before them.
  void WeighLabels(int64_t first, int64_t last, int64_t shift) {
    PathStretch stretch;
    stretch.first = first;
    stretch.last = last;
    stretch.start = blockStart_;
    stretch.from = next_;
    stretch.shifts = shifts_ + (first - base_);
    stretch.entryShift = shift;
    float *shares = shares_ + (first - base_);
    WeighChangedBlocks(log_, cycle_, stretch, weights_ + (first - base_) * kChangeStates, shares);
    for (int64_t b = first; b <= last; ++b) {
      if (log_.blocks[b].carriers == 0) continue;
      ++carrierBlocks_;
      likelyChanged_ += shares[b - first] > 0.5f;
    }
    manyChanged_ = likelyChanged_ * kManyChanged > carrierBlocks_;
    const float needed = manyChanged_ ? kSureShare : kDoubtfulShare;
    for (int64_t b = first; b <= last; ++b) {
      bool &changed = labels_[b - base_].changed;
      changed = (manyChanged_ || changed) && shares[b - first] > needed;
    }
  }

  // Commits blocks first..last as weighed, shift the one in force before
  // them. Runs of blocks left alone under one shift, kAnchorCarriers or
  // more, were left alone by the edit; a block without carriers outside
  // such runs, where the shift fell from one run to the next, lost its
  // carriers to the edit.
  void CommitLabels(int64_t first, int64_t last, int64_t shift) {
    const auto label = [this](int64_t b) -> BlockLabel & { return labels_[b - base_]; };
    WeighLabels(first, last, shift);
    int64_t runFirst = -1, runLast = -1, runCarriers = 0, runShift = 0, empties = 0;
    int64_t start = blockStart_;
    for (int64_t b = first; b <= last + 1; ++b) {
      int64_t carriers = 0;
      bool alone = false;
      if (b <= last) {
        label(b).anchored = false;
        const int64_t end = start + log_.blocks[b].carriers;
        carriers = end - std::max(start, next_);
        start = end;
        if (log_.blocks[b].carriers == 0) {
          ++empties;
          continue;
        }
        alone = !label(b).changed;
        // A run goes on over a few blocks without carriers, not over an
        // area of them: one that fits by chance after a painted area would
        // hide where the carriers went.
        const bool across = empties < kEmptiesInRun;
        empties = 0;
        if (alone && across && runFirst >= 0 && shifts_[b - base_] == runShift) {
          runLast = b;
          runCarriers += carriers;
          continue;
        }
      }
      if (runCarriers >= kAnchorCarriers) {
        for (int64_t r = runFirst; r <= runLast; ++r) label(r).anchored = true;
      }
      runFirst = runLast = alone ? b : -1;
      runCarriers = alone ? carriers : 0;
      runShift = alone ? shifts_[b - base_] : 0;
    }
    int64_t anchorShift = shift;  // of the last run left alone
    for (int64_t b = first; b <= last; ++b) {
      if (label(b).anchored) {
        anchorShift = shifts_[b - base_];
        continue;
      }
      int64_t next = b;
      while (next <= last && !label(next).anchored) ++next;
      const int64_t nextShift = shifts_[std::min(next, last) - base_];
      // Shifts count modulo the cycle: the shift rose by rise, or fell by
      // the rest of the cycle. A rise needs the carriers it added in changed
      // blocks between the runs; where they are too few, it fell.
      int64_t empty = 0, added = 0, changed = 0;
      for (int64_t k = b; k < next; ++k) {
        empty += log_.blocks[k].carriers == 0;
        if (label(k).changed) added += log_.blocks[k].carriers;
        changed += label(k).changed && log_.blocks[k].carriers > 0;
      }
      const int64_t rise = (nextShift - anchorShift) & (kLogoBitCount - 1);
      const int64_t fall = rise == 0 ? 0 : kLogoBitCount - rise;
      // Across a re-encode that changed many blocks the carriers may have
      // gone from the changed blocks between the runs instead: there the
      // blocks without carriers count only where they outnumber those, as a
      // painted area leaves them, and a blur does not.
      const bool fell = fall > 0 && (rise > added || fall < rise) &&
                        fall * kEmptiedPerCarrier >= empty && (!manyChanged_ || empty >= changed);
      for (; b < next; ++b) {
        if (log_.blocks[b].carriers == 0 && fell) label(b).changed = true;
      }
      --b;
    }
    // A changed block's mismatches count under the shift of the last block
    // with carriers left alone before it: within an edited region the
    // labelling's shift is whichever its random carriers happen to fit.
    int64_t alone = shift;
    for (int64_t b = first; b <= last; ++b) {
      const CarrierBlock &block = log_.blocks[b];
      const int64_t blockEnd = blockStart_ + block.carriers;
      const int64_t count = blockEnd - next_;
      Record(b, shifts_[b - base_], label(b).changed);
      if (label(b).changed) {
        const int64_t mismatched = count > 0 ? Mismatches(next_, count, alone) : 0;
        AddToCells(block, std::max<int64_t>(count, 1), std::max<int64_t>(mismatched, 1));
      } else {
        AddToCells(block, count, 0);
        if (count > 0) alone = shifts_[b - base_];
      }
      next_ = blockEnd;
      blockStart_ = blockEnd;
      ++blockIndex_;
    }
  }

  // The MCU a block lies in: each component's blocks tile it.
  // Calls visit(mcu, class, mismatched) for every carrier, mismatched 1
  // where it differs from its bit under the shift the path holds in its
  // block.
  template <typename Visit>
  void ForEachCarrier(Visit visit) const {
    uint8_t classes[kWordBits];
    int64_t at = 0;
    for (int64_t b = 0; b < log_.blockCount; ++b) {
      const CarrierBlock &block = log_.blocks[b];
      if (block.carriers == 0) continue;
      const int64_t mcu = McuIndex(block);
      BlockCarrierClasses(log_, b, mcus_.mcus[mcu].nearClipping, classes);
      const uint64_t differ = Observed(at) ^ Expected(at - kept_[b].shift);
      for (int c = 0; c < block.carriers; ++c) visit(mcu, classes[c], (differ >> c) & 1);
      at += block.carriers;
    }
  }

  int64_t McuIndex(const CarrierBlock &block) const {
    const int ci = block.component;
    const int64_t x = std::min<int64_t>(block.column / log_.hSampling[ci], mcus_.columns - 1);
    const int64_t y = std::min<int64_t>(block.row / log_.vSampling[ci], mcus_.rows - 1);
    return y * mcus_.columns + x;
  }

  // The cells under the block's pixels, cut to the picture.
  void AddToCells(const CarrierBlock &block, int64_t checked,
                  int64_t mismatched) {
    const int ci = block.component;
    const int64_t across = cellsAcross_[ci], down = cellsDown_[ci];
    const int64_t left = block.column * across, top = block.row * down;
    const auto add = [checked, mismatched](TamperCell &cell) {
      cell.checked += static_cast<int32_t>(checked);
      cell.mismatched += static_cast<int32_t>(mismatched);
    };
    TamperCell *first = map_.cells + top * map_.columns + left;
    // The samplings of nearly every still, inside the picture, without a
    // loop: blocks of one cell, and chroma blocks of two by two.
    if (across == 1 && down == 1) {
      add(*first);
      return;
    }
    if (across == 2 && down == 2 && left + 2 <= map_.columns && top + 2 <= map_.rows) {
      add(first[0]);
      add(first[1]);
      add(first[map_.columns]);
      add(first[map_.columns + 1]);
      return;
    }
    const int64_t right = std::min(left + across, int64_t{map_.columns});
    const int64_t bottom = std::min(top + down, int64_t{map_.rows});
    for (int64_t r = top; r < bottom; ++r) {
      for (int64_t c = left; c < right; ++c) add(map_.cells[r * map_.columns + c]);
    }
  }

  const CarrierLog &log_;
  const ExpectedCycle &cycle_;
  TamperMap &map_;
  int64_t cellsAcross_[kMaxLogComponents] = {};  // cells a block covers
  int64_t cellsDown_[kMaxLogComponents] = {};
  int64_t next_ = 0;  // first carrier not yet in the map
  int64_t blockIndex_ = 0;
  int64_t blockStart_ = 0;  // first carrier of blocks[blockIndex_]
  // The labelling's room for room_ blocks from base_, the first it labels:
  // each block's row of kChangeStates came-from states, and its window's centre,
  // then its shift.
  uint8_t *from_ = nullptr;
  int64_t *shifts_ = nullptr;
  // For WeighChangedBlocks: room for its weights, and each block's share.
  float *weights_ = nullptr;
  float *shares_ = nullptr;
  // Each labelled block's label: changed by the edit, and within a run of
  // kAnchorCarriers or more left alone under one shift.
  struct BlockLabel {
    bool changed;
    bool anchored;
  };
  BlockLabel *labels_ = nullptr;
  int64_t base_ = 0;
  int64_t room_ = 0;
  BlockShift *kept_ = nullptr;  // once a word mismatched
  McuGrid mcus_;  // its evidence too
  // Where an MCU's blocks lie in the log: the first, its first carrier and
  // the path's shift there, how many, and whether they follow one another.
  // The shift is kept modulo the cycle, which is all the expected bits
  // depend on, and an MCU holds at most a few dozen blocks: 24 bytes an MCU.
  static constexpr int kColourComponents = 3;
  struct McuLevels {
    double sum[kColourComponents] = {};
    int32_t blocks[kColourComponents] = {};
    bool clipping = false;
  };
  struct McuPlace {
    int64_t firstBlock = 0;
    int64_t start = 0;
    int32_t shift = 0;
    uint16_t blocks = 0;
    bool contiguous = true;
  };
  McuPlace *places_ = nullptr;
  uint8_t *spanned_ = nullptr;  // blocks within a span across which the shift jumped
  // Blocks with carriers mapped so far, and of those weighed, the ones more
  // likely changed than not.
  int64_t carrierBlocks_ = 0;
  int64_t likelyChanged_ = 0;
  bool manyChanged_ = false;
};

}  // namespace

bool MapJpegCarriers(const CarrierLog &log, const uint8_t *logoBits,
                     int32_t rotation, TamperMap &map) {
  if (log.bits == nullptr || !ResetTamperMap(map, log.width, log.height)) {
    return false;
  }
  const ExpectedCycle cycle = MakeExpectedCycle(logoBits, rotation);
  Alignment alignment(log, cycle, map);
  const int64_t n = log.carrierCount;
  int64_t shift = 0;  // carrier k was written as number k - shift
  bool clean = true;  // no word mismatched so far
  for (int64_t at = 0; at < n;) {
    const int64_t chunk = std::min<int64_t>(kWordBits, n - at);
    if (alignment.Mismatches(at, chunk, shift) == 0) {
      at += chunk;
      continue;
    }
    if (clean) alignment.KeepBlocks();
    clean = false;
    // The word before goes to the labelling too: its carriers may have
    // matched by chance after the edit had begun.
    alignment.Commit(std::max<int64_t>(at - kWordBits, 0), shift);
    shift = alignment.Relabel(shift);
    at = alignment.Committed();
  }
  if (clean) {
    alignment.CommitIntact();
  } else {
    alignment.Commit(n, shift);
    alignment.GatherMcuEvidence();
    alignment.MarkCopies();
    alignment.FindSpans();
    ResaveFinding finding;
    alignment.TestAgainstResave(finding);
    alignment.MarkSpans(finding);
    map.savedAgain = finding.savedAgain;
    map.cannotLocalise = finding.cannotLocalise;
  }
  alignment.Release();
  return true;
}

}  // namespace quarn
