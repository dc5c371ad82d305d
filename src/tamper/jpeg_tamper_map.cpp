#include "tamper/jpeg_tamper_map.h"

#include <algorithm>
#include <cstdlib>

#include "module/watermark_module.h"

namespace quarn {

namespace {

constexpr int kWordBits = 64;
// A shift whose first 64 carriers disagree more often than this is not
// counted further.
constexpr int kPrefilterMismatches = 8;
// Within a run of mismatching carriers, the shifts that fit a short run
// exactly are the ones each block may take, at most kMostShifts of them; a
// change of shift costs as much as this many mismatches.
constexpr int kShortRun = 48;
constexpr int kMostShifts = 16;
constexpr int64_t kShiftChangeCost = 4;
constexpr int64_t kNearShift = 128;
// A run of blocks whose carriers fit one shift was left alone by the edit
// when it holds at least this many carriers.
constexpr int64_t kAnchorCarriers = 24;

// 64 bits of words from bit position at on, the first in bit 0.
uint64_t BitsAt(const uint64_t *words, int64_t at) {
  const int64_t w = at >> 6;
  const int b = static_cast<int>(at & 63);
  return b == 0 ? words[w] : (words[w] >> b) | (words[w + 1] << (kWordBits - b));
}

// Without a processor-specific build the compiler's popcount is a call.
int Popcount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

uint64_t LowBits(int64_t n) { return n >= kWordBits ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// The bits carrier j was written with, bit (j mod 1024) of a cycle that
// runs on for one more window so that any 64 bits read without wrapping.
struct ExpectedCycle {
  uint64_t words[(kLogoBitCount + 2 * kWordBits) / kWordBits] = {};
};

ExpectedCycle MakeExpectedCycle(const uint8_t *logoBits, int32_t rotation) {
  ExpectedCycle cycle;
  for (int k = 0; k < kLogoBitCount + 2 * kWordBits; ++k) {
    const uint64_t bit = logoBits[(rotation + k) % kLogoBitCount] & 1;
    cycle.words[k / kWordBits] |= bit << (k % kWordBits);
  }
  return cycle;
}

class Alignment {
 public:
  Alignment(const CarrierLog &log, const ExpectedCycle &cycle, TamperMap &map)
      : log_(log), cycle_(cycle), map_(map) {
    for (int ci = 0; ci < log.components; ++ci) {
      blockWidth_[ci] = int64_t{kTamperCellSide} * log.maxHSampling / log.hSampling[ci];
      blockHeight_[ci] = int64_t{kTamperCellSide} * log.maxVSampling / log.vSampling[ci];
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

  // The best shift for carriers [from, from + n): fewest mismatches, the
  // one nearest shift on a tie. Shifts count modulo the cycle, so every
  // one of the 1024 is tried, but only those whose first 64 carriers
  // nearly agree are counted in full.
  int64_t SearchShift(int64_t from, int64_t n, int64_t shift,
                      int64_t &mismatches) const {
    int64_t best = shift;
    mismatches = Mismatches(from, n, shift);
    const uint64_t first = Observed(from) & LowBits(n);
    for (int d = 1; d <= kLogoBitCount / 2 && mismatches > 0; ++d) {
      for (const int64_t candidate : {shift + d, shift - d}) {
        if (d == kLogoBitCount / 2 && candidate < shift) continue;
        const uint64_t differ = (first ^ Expected(from - candidate)) & LowBits(n);
        if (Popcount(differ) > kPrefilterMismatches) continue;
        const int64_t m = Mismatches(from, n, candidate);
        if (m < mismatches) {
          mismatches = m;
          best = candidate;
        }
      }
    }
    return best;
  }

  // Carriers [from, to) mismatched under shiftBefore, the shift in force
  // before them, and shiftAfter is the one after them. An edit may have
  // shifted them several times on the way, with short clean runs between
  // its parts: each block takes the shift, among those that fit some run
  // of them exactly, that leaves the fewest mismatches, a change of shift
  // costing kShiftChangeCost.
  void Resolve(int64_t from, int64_t to, int64_t shiftBefore, int64_t shiftAfter) {
    Commit(from, shiftBefore);
    int64_t shifts[kMostShifts] = {shiftBefore, shiftAfter};
    int count = shiftAfter == shiftBefore ? 1 : 2;
    for (int64_t k = from; k + kShortRun <= to && count < kMostShifts; k += kShortRun / 2) {
      // A painted area repeats one value: a run of one bit fits the
      // logo's long runs anywhere and tells no shift.
      const int ones = Popcount(Observed(k) & LowBits(kShortRun));
      if (std::min(ones, kShortRun - ones) < kShortRun / 8) continue;
      int64_t mismatches = 0;
      const int64_t found = SearchShift(k, kShortRun, shiftBefore, mismatches);
      // A run far from both shifts is a copy of carriers from elsewhere
      // in the picture, not a clean run between two parts of an edit.
      const bool near = std::min(std::abs(found - shiftBefore), std::abs(found - shiftAfter)) <=
                        kNearShift;
      if (mismatches <= 1 && near && std::find(shifts, shifts + count, found) == shifts + count) {
        shifts[count++] = found;
      }
    }
    // The blocks from the one holding carrier `from` to the one holding
    // carrier to - 1, and each one's choice of shift.
    int64_t first = blockIndex_, last = blockIndex_;
    for (int64_t start = blockStart_; last < log_.blockCount; ++last) {
      if (start >= to) break;
      start += log_.blocks[last].carriers;
    }
    const int64_t blocks = last - first;
    auto *choice = static_cast<uint8_t *>(
        AllocateBytes(static_cast<size_t>(blocks) * kMostShifts));
    if (choice == nullptr) {  // no room to choose: the shift before holds
      Commit(to, shiftBefore);
      return;
    }
    int64_t cost[kMostShifts];
    for (int i = 0; i < count; ++i) cost[i] = shifts[i] == shiftBefore ? 0 : kShiftChangeCost;
    int64_t blockFrom = blockStart_;
    for (int64_t b = 0; b < blocks; ++b) {
      const int64_t carriers = log_.blocks[first + b].carriers;
      const int64_t lo = std::max(blockFrom, from), hi = std::min(blockFrom + carriers, to);
      blockFrom += carriers;
      const int cheapest = static_cast<int>(std::min_element(cost, cost + count) - cost);
      const int64_t switched = cost[cheapest] + kShiftChangeCost;
      for (int i = 0; i < count; ++i) {
        // On a tie the shift changes, from the earliest of the cheapest: the
        // old shift holds as long as it fits.
        const bool stay = cost[i] < switched;
        choice[b * kMostShifts + i] = static_cast<uint8_t>(stay ? i : cheapest);
        cost[i] = (stay ? cost[i] : switched) + (hi > lo ? Mismatches(lo, hi - lo, shifts[i]) : 0);
      }
    }
    for (int i = 0; i < count; ++i) {
      if (shifts[i] != shiftAfter) cost[i] += kShiftChangeCost;
    }
    int at = static_cast<int>(std::min_element(cost, cost + count) - cost);
    // Back from the last block: choice[b][i] is the shift block b - 1 had
    // when block b took shift i.
    for (int64_t b = blocks - 1; b >= 0; --b) {
      const int previous = choice[b * kMostShifts + at];
      choice[b * kMostShifts] = static_cast<uint8_t>(at);
      at = previous;
    }
    // Runs of blocks whose carriers all fit one shift, at least
    // kAnchorCarriers of them, were left alone. Between two such runs, when
    // the shift fell from one to the next, carriers went missing: the
    // blocks there without any are where. The second column of each
    // block's row keeps whether it lies in such a run.
    enum { kShift, kAnchored };
    // The run's first and last blocks with carriers: blocks without any at
    // either end of a run may be the ones the edit emptied.
    int64_t runFirst = -1, runLast = -1, runCarriers = 0, runShift = shiftBefore;
    int64_t blockStart = blockStart_;
    for (int64_t b = 0; b <= blocks; ++b) {
      int64_t shift = runShift, lo = 0, hi = 0;
      if (b < blocks) {
        uint8_t *row = choice + b * kMostShifts;
        row[kAnchored] = 0;
        const int64_t carriers = log_.blocks[first + b].carriers;
        lo = std::max(blockStart, from);
        hi = std::min(blockStart + carriers, to);
        blockStart += carriers;
        if (carriers == 0) continue;
        shift = shifts[row[kShift]];
        if (shift == runShift && Mismatches(lo, hi - lo, shift) == 0) {
          if (runFirst < 0) runFirst = b;
          runLast = b;
          runCarriers += hi - lo;
          continue;
        }
      }
      if (runCarriers >= kAnchorCarriers) {
        for (int64_t r = runFirst; r <= runLast; ++r) choice[r * kMostShifts + kAnchored] = 1;
      }
      // The block that ends the run starts the next one when it fits its
      // own shift.
      runShift = shift;
      const bool fits = b < blocks && Mismatches(lo, hi - lo, shift) == 0;
      runFirst = runLast = fits ? b : -1;
      runCarriers = fits ? hi - lo : 0;
    }
    int64_t anchorShift = shiftBefore;  // of the last run left alone
    for (int64_t b = 0; b < blocks; ++b) {
      const uint8_t *row = choice + b * kMostShifts;
      if (row[kAnchored]) {
        anchorShift = shifts[row[kShift]];
        continue;
      }
      if (log_.blocks[first + b].carriers != 0) continue;
      int64_t next = b + 1;
      while (next < blocks && !choice[next * kMostShifts + kAnchored]) ++next;
      const int64_t nextShift = next < blocks ? shifts[choice[next * kMostShifts + kShift]] : shiftAfter;
      if (nextShift < anchorShift) AddToCells(log_.blocks[first + b], 1, 1);
    }
    for (int64_t b = 0; b < blocks; ++b) {
      const CarrierBlock &block = log_.blocks[first + b];
      Commit(std::min(blockStart_ + block.carriers, to), shifts[choice[b * kMostShifts + kShift]]);
    }
    ReleaseBytes(choice);
  }

  int64_t Committed() const { return next_; }

  // Adds carriers [next_, to) to the cells of their blocks under shift.
  void Commit(int64_t to, int64_t shift) {
    while (next_ < to) {
      const CarrierBlock &block = log_.blocks[blockIndex_];
      const int64_t blockEnd = blockStart_ + block.carriers;
      const int64_t end = std::min(blockEnd, to);
      AddToCells(block, end - next_, Mismatches(next_, end - next_, shift));
      next_ = end;
      if (end == blockEnd) {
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
  uint64_t Observed(int64_t k) const { return BitsAt(log_.bits, k); }

  uint64_t Expected(int64_t j) const {
    return BitsAt(cycle_.words, j & (kLogoBitCount - 1));
  }

  // The cells under the block's pixels, cut to the picture.
  void AddToCells(const CarrierBlock &block, int64_t checked,
                  int64_t mismatched) {
    const int ci = block.component;
    const int64_t blockWidth = blockWidth_[ci], blockHeight = blockHeight_[ci];
    if (blockWidth == kTamperCellSide && blockHeight == kTamperCellSide) {
      TamperCell &cell = map_.cells[int64_t{block.row} * map_.columns + block.column];
      cell.checked += static_cast<int32_t>(checked);
      cell.mismatched += static_cast<int32_t>(mismatched);
      return;
    }
    const int64_t x = block.column * blockWidth, y = block.row * blockHeight;
    const int64_t left = x / kTamperCellSide;
    const int64_t right = std::min<int64_t>((x + blockWidth + kTamperCellSide - 1) / kTamperCellSide, map_.columns);
    const int64_t top = y / kTamperCellSide;
    const int64_t bottom = std::min<int64_t>((y + blockHeight + kTamperCellSide - 1) / kTamperCellSide, map_.rows);
    for (int64_t r = top; r < bottom; ++r) {
      for (int64_t c = left; c < right; ++c) {
        TamperCell &cell = map_.cells[r * map_.columns + c];
        cell.checked += static_cast<int32_t>(checked);
        cell.mismatched += static_cast<int32_t>(mismatched);
      }
    }
  }

  const CarrierLog &log_;
  const ExpectedCycle &cycle_;
  TamperMap &map_;
  int64_t blockWidth_[MAX_COMPONENTS] = {};  // pixels a block covers
  int64_t blockHeight_[MAX_COMPONENTS] = {};
  int64_t next_ = 0;  // first carrier not yet in the map
  int64_t blockIndex_ = 0;
  int64_t blockStart_ = 0;  // first carrier of blocks[blockIndex_]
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
  int64_t shift = 0;     // carrier k was written as number k - shift
  int64_t trouble = -1;  // first carrier of the run of chunks that mismatch
  bool clean = true;     // no chunk mismatched so far
  for (int64_t at = 0; at < n; at += kWordBits) {
    const int64_t chunk = std::min<int64_t>(kWordBits, n - at);
    if (alignment.Mismatches(at, chunk, shift) == 0) {
      if (trouble >= 0) alignment.Resolve(trouble, at, shift, shift);
      trouble = -1;
      continue;
    }
    clean = false;
    // The clean chunk before goes with it: the carriers there may have
    // matched by chance after the edit had begun.
    if (trouble < 0) trouble = std::max(at - kWordBits, alignment.Committed());
    // A shift is taken only where enough carriers follow to confirm it,
    // with no more than one mismatch in sixteen.
    const int64_t window = std::min<int64_t>(kShiftLookahead, n - at);
    if (window < kWordBits) continue;
    int64_t mismatches = 0;
    const int64_t best = alignment.SearchShift(at, window, shift, mismatches);
    if (best == shift || mismatches * 16 > window) continue;
    alignment.Resolve(trouble, at + chunk, shift, best);
    shift = best;
    trouble = -1;
  }
  if (trouble >= 0) alignment.Resolve(trouble, n, shift, shift);
  if (clean) {
    alignment.CommitIntact();
  } else {
    alignment.Commit(n, shift);
  }
  return true;
}

}  // namespace quarn
