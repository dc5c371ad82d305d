#include "tamper/jpeg_tamper_map.h"

#include <algorithm>

#include "module/watermark_module.h"

namespace quarn {

namespace {

constexpr int kWordBits = 64;
// A shift whose first 64 carriers disagree more often than this is not
// counted further.
constexpr int kPrefilterMismatches = 8;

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

  // Where between from and to the new shift took over: the point that
  // leaves the fewest mismatches, the old shift before it, the new after.
  int64_t SplitPoint(int64_t from, int64_t to, int64_t oldShift,
                     int64_t newShift) const {
    int64_t balance = 0, lowest = 0, split = from;
    for (int64_t k = from; k < to; k += kWordBits) {
      const int64_t n = std::min<int64_t>(kWordBits, to - k);
      const uint64_t observed = Observed(k);
      const uint64_t oldMiss = observed ^ Expected(k - oldShift);
      const uint64_t newMiss = observed ^ Expected(k - newShift);
      for (int64_t b = 0; b < n; ++b) {
        balance += static_cast<int64_t>((oldMiss >> b) & 1) -
                   static_cast<int64_t>((newMiss >> b) & 1);
        if (balance < lowest) {
          lowest = balance;
          split = k + b + 1;
        }
      }
    }
    return split;
  }

  // Adds carriers [next_, to) to the cells of their blocks under shift;
  // clean when they are known to match.
  void Commit(int64_t to, int64_t shift, bool clean = false) {
    while (next_ < to) {
      const CarrierBlock &block = log_.blocks[blockIndex_];
      const int64_t blockEnd = blockStart_ + block.carriers;
      const int64_t end = std::min(blockEnd, to);
      AddToCells(block, end - next_, clean ? 0 : Mismatches(next_, end - next_, shift));
      next_ = end;
      if (end == blockEnd) {
        ++blockIndex_;
        blockStart_ = blockEnd;
      }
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
      trouble = -1;
      continue;
    }
    clean = false;
    if (trouble < 0) trouble = at;
    // A shift is taken only where enough carriers follow to confirm it,
    // with no more than one mismatch in sixteen.
    const int64_t window = std::min<int64_t>(kShiftLookahead, n - at);
    if (window < kWordBits) continue;
    int64_t mismatches = 0;
    const int64_t best = alignment.SearchShift(at, window, shift, mismatches);
    if (best == shift || mismatches * 16 > window) continue;
    const int64_t split = alignment.SplitPoint(trouble, at + chunk, shift, best);
    alignment.Commit(split, shift);
    shift = best;
    trouble = -1;
  }
  alignment.Commit(n, shift, clean);
  return true;
}

}  // namespace quarn
