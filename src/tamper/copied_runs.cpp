#include "tamper/copied_runs.h"

#include <algorithm>

#include "module/watermark_module.h"
#include "module/bit_words.h"
#include "tamper/map_settings.h"

namespace quarn {

bool FindCopiedRuns(const CarrierLog &log, const BlockShift *shifts, uint8_t *copied) {
  const int64_t blocks = log.blockCount;
  if (blocks < 2 * kRunBlocks) {
    std::fill(copied, copied + blocks, uint8_t{0});
    return true;
  }
  const auto tableSize = static_cast<size_t>(2 * blocks);
  // Per block, sums over the blocks before it: carriers, their ones and
  // blocks holding any; and the block's own hash.
  struct Print {
    int64_t start, ones, holding;
    uint64_t hash;
  };
  auto *prints = static_cast<Print *>(AllocateBytes(static_cast<size_t>(blocks + 1) * sizeof(Print)));
  auto *table = static_cast<int64_t *>(AllocateBytes(tableSize * sizeof(int64_t)));
  auto *twin = static_cast<int64_t *>(AllocateBytes(static_cast<size_t>(blocks) * sizeof(int64_t)));
  const bool room = prints != nullptr && table != nullptr && twin != nullptr;
  if (room) {
    std::fill(copied, copied + blocks, uint8_t{0});
    const auto carriersOf = [&](int64_t b) {
      const int64_t n = log.blocks[b].carriers;
      return n > 0 ? BitsAt(log.bits, prints[b].start) & LowBits(n) : 0;
    };
    prints[0] = Print{0, 0, 0, 0};
    for (int64_t b = 0; b < blocks; ++b) {
      const CarrierBlock &block = log.blocks[b];
      const uint64_t bits = carriersOf(b);
      uint64_t hash = (bits ^ (uint64_t{block.carriers} << 56) ^ (uint64_t{block.component} << 48)) *
                      0x9E3779B97F4A7C15u;
      prints[b].hash = hash ^ (hash >> 31);
      prints[b + 1] = Print{prints[b].start + block.carriers, prints[b].ones + Popcount(bits),
                            prints[b].holding + (block.carriers > 0), 0};
    }
    std::fill(table, table + tableSize, int64_t{-1});
    std::fill(twin, twin + blocks, int64_t{-1});
    const auto alike = [&](int64_t a, int64_t b) {
      for (int64_t k = 0; k < kRunBlocks; ++k) {
        const CarrierBlock &x = log.blocks[a + k], &y = log.blocks[b + k];
        if (x.carriers != y.carriers || x.component != y.component ||
            carriersOf(a + k) != carriersOf(b + k)) {
          return false;
        }
      }
      return true;
    };
    // Each run of kRunBlocks blocks with enough carriers, by a rolling
    // hash of its blocks' hashes in an open table; a run alike to one
    // before is its twin.
    constexpr uint64_t kBase = 0x100000001B3u;
    uint64_t top = 1;  // kBase to the power kRunBlocks - 1
    for (int64_t k = 1; k < kRunBlocks; ++k) top *= kBase;
    uint64_t hash = 0;
    for (int64_t k = 0; k < kRunBlocks; ++k) hash = hash * kBase + prints[k].hash;
    for (int64_t b = 0; b + kRunBlocks <= blocks; ++b) {
      if (b > 0) hash = (hash - prints[b - 1].hash * top) * kBase + prints[b + kRunBlocks - 1].hash;
      const Print &from = prints[b], &to = prints[b + kRunBlocks];
      const int64_t carriers = to.start - from.start, ones = to.ones - from.ones;
      // A smooth area repeats one value in block after block: a run must
      // hold carriers in half its blocks, and both low bits.
      if (carriers < kRunCarriers || 2 * (to.holding - from.holding) < kRunBlocks ||
          std::min(ones, carriers - ones) < kRunCarriers / 4) {
        continue;
      }
      for (size_t slot = hash % tableSize;; slot = (slot + 1) % tableSize) {
        if (table[slot] < 0) {
          table[slot] = b;
          break;
        }
        if (alike(table[slot], b)) {
          twin[b] = table[slot];
          twin[table[slot]] = b;
          break;
        }
      }
    }
    // How many blocks with carriers around a run, outside any twin, have
    // the run's shift.
    const auto agreeing = [&](int64_t run) {
      int64_t count = 0;
      const int64_t shift = shifts[run].shift;
      for (int64_t k = std::max<int64_t>(0, run - kNeighbours);
           k < std::min(blocks, run + kRunBlocks + kNeighbours); ++k) {
        const bool inside = k >= run && k < run + kRunBlocks;
        if (!inside && twin[k] < 0 && log.blocks[k].carriers > 0) count += shifts[k].shift == shift;
      }
      return count;
    };
    // Blocks on either side of a copied run that still repeat the
    // original's, block for block, were copied with it; blocks without
    // carriers on both sides tell nothing, and two in a row end it. A block
    // marked already ends it too, so that each block is walked once however
    // alike the picture is.
    const auto sameBlock = [&](int64_t a, int64_t b) {
      const CarrierBlock &x = log.blocks[a], &y = log.blocks[b];
      return x.carriers == y.carriers && x.component == y.component && carriersOf(a) == carriersOf(b);
    };
    for (int64_t b = 0; b < blocks; ++b) {
      if (twin[b] < 0 || agreeing(b) >= agreeing(twin[b])) continue;
      const int64_t offset = twin[b] - b;
      for (int64_t k = b; k < b + kRunBlocks; ++k) copied[k] = 1;
      for (const int64_t step : {int64_t{1}, int64_t{-1}}) {
        int64_t empty = 0;
        for (int64_t k = step > 0 ? b + kRunBlocks : b - 1;
             k >= 0 && k < blocks && k + offset >= 0 && k + offset < blocks && empty < 2 &&
             !copied[k] && sameBlock(k, k + offset);
             k += step) {
          empty = log.blocks[k].carriers == 0 ? empty + 1 : 0;
          copied[k] = 1;
        }
      }
    }
  }
  ReleaseBytes(prints);
  ReleaseBytes(table);
  ReleaseBytes(twin);
  return room;
}

}  // namespace quarn
