#include "tamper/resave_test.h"

#include <algorithm>
#include <cmath>

#include "module/module_memory.h"
#include "tamper/map_settings.h"

namespace quarn {

namespace {

// The kinds near clipping and clear of it (ParentOfClass).
constexpr int kParents = kCarrierKinds * kClipping;

// The logarithms of how likely a mismatched and a fitting carrier of each
// class are when edited (rate 1/2) against re-saved (the class's rate).
struct Weights {
  double mismatched[kCarrierClasses];
  double fitting[kCarrierClasses];
  double emptied;  // a block an edit emptied, as a mismatched luminance carrier
};

// The re-save's rate of each class, and of each kind, from counts. A class
// leans towards the rate of its kind near clipping or clear of it, and
// stays within kClassSpread of that kind's typical rate: where the path
// lost the shift beside an edit, a class that has few carriers elsewhere
// would otherwise take the edit's rate for the re-save's.
void EstimateRates(const ClassCounts &counts, const double *typical, double *rates,
                   double *kindRates) {
  int64_t checked[kParents] = {}, mismatched[kParents] = {};
  int64_t kindChecked[kCarrierKinds] = {}, kindMismatched[kCarrierKinds] = {};
  for (int c = 0; c < kCarrierClasses; ++c) {
    checked[ParentOfClass(c)] += counts.checked[c];
    mismatched[ParentOfClass(c)] += counts.mismatched[c];
    kindChecked[KindOfClass(c)] += counts.checked[c];
    kindMismatched[KindOfClass(c)] += counts.mismatched[c];
  }
  // One mismatch and one fit added, so that a still without any gets a
  // small rate rather than none.
  const auto rate = [](int64_t m, int64_t n) {
    return (static_cast<double>(m) + 1) / (static_cast<double>(n) + 2);
  };
  for (int kind = 0; kind < kCarrierKinds; ++kind) {
    kindRates[kind] = rate(kindMismatched[kind], kindChecked[kind]);
  }
  for (int c = 0; c < kCarrierClasses; ++c) {
    const double parent = rate(mismatched[ParentOfClass(c)], checked[ParentOfClass(c)]);
    const double own = (static_cast<double>(counts.mismatched[c]) + kClassPrior * parent) /
                       (static_cast<double>(counts.checked[c]) + kClassPrior);
    rates[c] = std::min({own, typical[ParentOfClass(c)] * kClassSpread, 0.5});
  }
}

// The median over the still's tiles of kTileSide x kTileSide MCUs of each
// parent's rate, from the tiles with at least kTypicalCarriers of its
// carriers: an edit, and the shift lost beside it, change a few tiles and
// leave the median alone. 1/2 for a parent without such tiles. Returns
// false when memory runs out.
bool TypicalRates(const McuGrid &grid, double *typical) {
  const int64_t across = (grid.columns + kTileSide - 1) / kTileSide;
  const int64_t down = (grid.rows + kTileSide - 1) / kTileSide;
  const auto tiles = static_cast<size_t>(across * down);
  auto *checked = static_cast<int64_t *>(AllocateBytes(tiles * kParents * sizeof(int64_t)));
  auto *mismatched = static_cast<int64_t *>(AllocateBytes(tiles * kParents * sizeof(int64_t)));
  auto *shares = static_cast<double *>(AllocateBytes(tiles * sizeof(double)));
  const bool room = checked != nullptr && mismatched != nullptr && shares != nullptr;
  if (room) {
    std::fill(checked, checked + tiles * kParents, 0);
    std::fill(mismatched, mismatched + tiles * kParents, 0);
    for (int64_t y = 0; y < grid.rows; ++y) {
      for (int64_t x = 0; x < grid.columns; ++x) {
        const McuEvidence &mcu = grid.mcus[y * grid.columns + x];
        const int64_t tile = (y / kTileSide) * across + x / kTileSide;
        for (int kind = 0; kind < kCarrierKinds; ++kind) {
          const int64_t at = tile * kParents + kind * kClipping + (mcu.nearClipping ? 1 : 0);
          checked[at] += mcu.kinds[kind].checked;
          mismatched[at] += mcu.kinds[kind].mismatched;
        }
      }
    }
    for (int parent = 0; parent < kParents; ++parent) {
      size_t count = 0;
      for (size_t t = 0; t < tiles; ++t) {
        const int64_t n = checked[t * kParents + parent];
        if (n >= kTypicalCarriers) {
          shares[count++] = (static_cast<double>(mismatched[t * kParents + parent]) + 1) /
                            (static_cast<double>(n) + 2);
        }
      }
      typical[parent] = 0.5;
      if (count > 0) {
        std::nth_element(shares, shares + count / 2, shares + count);
        typical[parent] = shares[count / 2];
      }
    }
  }
  ReleaseBytes(checked);
  ReleaseBytes(mismatched);
  ReleaseBytes(shares);
  return room;
}

Weights WeightsOf(const double *rates, const double *kindRates) {
  Weights weights;
  for (int c = 0; c < kCarrierClasses; ++c) {
    weights.mismatched[c] = std::log(0.5 / rates[c]);
    weights.fitting[c] = std::log(0.5 / (1 - rates[c]));
  }
  weights.emptied = std::log(0.5 / kindRates[kLuminance]);
  return weights;
}

// What an edited carrier weighs on average over counts' carriers: the
// Kullback-Leibler divergence of a fair coin from its class's rate.
double EditedCarrierEvidence(const ClassCounts &counts, const Weights &weights) {
  double total = 0;
  int64_t carriers = 0;
  for (int c = 0; c < kCarrierClasses; ++c) {
    const double divergence = 0.5 * (weights.mismatched[c] + weights.fitting[c]);
    total += static_cast<double>(counts.checked[c]) * divergence;
    carriers += counts.checked[c];
  }
  return carriers > 0 ? total / static_cast<double>(carriers) : 0;
}

class RegionSearch {
 public:
  RegionSearch(const McuGrid &grid, const McuWeigher &weigher, uint8_t *edited, int64_t *stack,
               double *evidence)
      : grid_(grid), weigher_(weigher), edited_(edited), stack_(stack), evidence_(evidence) {}

  // The carriers of each class outside the regions found so far.
  ClassCounts CountOutside() const {
    ClassCounts counts;
    weigher_.CountClasses(edited_, counts);
    return counts;
  }

  // Marks edited the MCUs of every region whose MCUs each lean towards an
  // edit and whose joint evidence reaches kEditEvidence; weighAgain, the
  // last round, weighs them again with the shift set free.
  void FindRegions(const double *rates, const Weights &weights, bool weighAgain) {
    weigher_.SumEvidence(weights.mismatched, weights.fitting, evidence_);
    for (int64_t i = 0; i < Count(); ++i) {
      evidence_[i] += grid_.mcus[i].emptied * weights.emptied;
      // A span's MCU is the edit's on its own, and lends nothing to those
      // beside it.
      const bool leans = evidence_[i] > 0 || grid_.mcus[i].copied;
      edited_[i] = grid_.mcus[i].spanned ? kEdited : leans ? kLeans : kUntouched;
    }
    for (int64_t first = 0; first < Count(); ++first) {
      if (edited_[first] != kLeans) continue;
      // A breadth-first fill: the region's MCUs stay in stack_[0, size),
      // in the order they were reached.
      int64_t size = 0, visited = 0;
      double total = 0;
      stack_[size++] = first;
      edited_[first] = kTaken;
      while (visited < size) {
        const int64_t at = stack_[visited++];
        total += evidence_[at];
        const int64_t row = at / grid_.columns, column = at % grid_.columns;
        for (int64_t dy = -1; dy <= 1; ++dy) {
          for (int64_t dx = -1; dx <= 1; ++dx) {
            const int64_t y = row + dy, x = column + dx;
            if (y < 0 || y >= grid_.rows || x < 0 || x >= grid_.columns) continue;
            const int64_t next = y * grid_.columns + x;
            if (edited_[next] != kLeans) continue;
            edited_[next] = kTaken;
            stack_[size++] = next;
          }
        }
      }
      bool copied = false;
      for (int64_t k = 0; k < size; ++k) copied = copied || grid_.mcus[stack_[k]].copied;
      // Once the region passes under the path's shifts, its MCUs are
      // weighed again on their own; an MCU beside the edit that only leaned
      // towards one under the path's shift falls away.
      const bool again = weighAgain && total >= kEditEvidence && !copied;
      if (again) total = WeighAgain(size, rates, weights.emptied);
      const bool passes = total >= kEditEvidence || copied;
      for (int64_t k = 0; k < size; ++k) {
        const int64_t i = stack_[k];
        const bool own = grid_.mcus[i].copied || evidence_[i] >= kMcuEvidence;
        edited_[i] = passes && (own || (!again && !copied)) ? kEdited : kUntouched;
      }
    }
  }

  // The evidence of the region in stack_[0, size) weighed again MCU by
  // MCU with the shift set free, into evidence_, or left as it was under
  // the path's shifts where it cannot be.
  double WeighAgain(int64_t size, const double *rates, double emptied) {
    double total = 0;
    for (int64_t k = 0; k < size; ++k) {
      const int64_t i = stack_[k];
      const double weighed = weigher_.Weigh(i, rates);
      if (!std::isnan(weighed)) {
        evidence_[i] = weighed + grid_.mcus[i].emptied * emptied;
      }
      total += evidence_[i];
    }
    return total;
  }

  // Tiles of kTileSide x kTileSide MCUs with carriers, and of those the
  // ones with a mismatch outside the regions.
  void CountTiles(int64_t &withCarriers, int64_t &mismatching) const {
    withCarriers = mismatching = 0;
    for (int64_t top = 0; top < grid_.rows; top += kTileSide) {
      for (int64_t left = 0; left < grid_.columns; left += kTileSide) {
        bool carriers = false, mismatch = false;
        for (int64_t y = top; y < std::min(top + kTileSide, grid_.rows); ++y) {
          for (int64_t x = left; x < std::min(left + kTileSide, grid_.columns); ++x) {
            const int64_t i = y * grid_.columns + x;
            for (const McuCarriers &c : grid_.mcus[i].kinds) {
              carriers = carriers || c.checked > 0;
              mismatch = mismatch || (c.mismatched > 0 && !NearRegion(y, x));
            }
          }
        }
        withCarriers += carriers;
        mismatching += mismatch;
      }
    }
  }

  bool Edited(int64_t i) const { return edited_[i] == kEdited; }

  // The MCU at row y and column x or one beside it (sides or corners) lies
  // in a region: an edit's own mismatches spill over into the MCUs at its
  // edge that the test let go.
  bool NearRegion(int64_t y, int64_t x) const {
    for (int64_t r = std::max<int64_t>(y - 1, 0); r <= std::min(y + 1, grid_.rows - 1); ++r) {
      for (int64_t c = std::max<int64_t>(x - 1, 0); c <= std::min(x + 1, grid_.columns - 1); ++c) {
        if (Edited(r * grid_.columns + c)) return true;
      }
    }
    return false;
  }
  int64_t Count() const { return grid_.columns * grid_.rows; }

  static constexpr uint8_t kUntouched = 0;
  static constexpr uint8_t kLeans = 1;
  static constexpr uint8_t kTaken = 2;
  static constexpr uint8_t kEdited = 3;

 private:
  const McuGrid &grid_;
  const McuWeigher &weigher_;
  uint8_t *edited_;
  int64_t *stack_;
  double *evidence_;
};

// Clears the mismatches of the cells of every MCU that keep is false for.
template <typename Keep>
void ClearCells(const McuGrid &grid, TamperMap &map, Keep keep) {
  for (int64_t y = 0; y < grid.rows; ++y) {
    for (int64_t x = 0; x < grid.columns; ++x) {
      if (keep(y * grid.columns + x)) continue;
      const int64_t bottom = std::min<int64_t>((y + 1) * grid.cellsDown, map.rows);
      const int64_t right = std::min<int64_t>((x + 1) * grid.cellsAcross, map.columns);
      for (int64_t r = y * grid.cellsDown; r < bottom; ++r) {
        for (int64_t c = x * grid.cellsAcross; c < right; ++c) {
          map.cells[r * map.columns + c].mismatched = 0;
        }
      }
    }
  }
}

}  // namespace

bool TestAgainstResave(const McuGrid &grid, const McuWeigher &weigher, TamperMap &map,
                       ResaveFinding &finding) {
  finding = ResaveFinding{};
  const auto count = static_cast<size_t>(grid.columns * grid.rows);
  auto *edited = static_cast<uint8_t *>(AllocateBytes(count));
  auto *stack = static_cast<int64_t *>(AllocateBytes(count * sizeof(int64_t)));
  auto *evidence = static_cast<double *>(AllocateBytes(count * sizeof(double)));
  double typical[kParents];
  const bool room = edited != nullptr && stack != nullptr && evidence != nullptr &&
                    TypicalRates(grid, typical);
  if (room) {
    RegionSearch search(grid, weigher, edited, stack, evidence);
    std::fill(edited, edited + count, RegionSearch::kUntouched);
    double rates[kCarrierClasses];
    for (int round = 0; round < kEstimateRounds; ++round) {
      const ClassCounts outside = search.CountOutside();
      EstimateRates(outside, typical, rates, finding.flipRate);
      const Weights weights = WeightsOf(rates, finding.flipRate);
      finding.editedCarrierEvidence = EditedCarrierEvidence(outside, weights);
      search.FindRegions(rates, weights, round + 1 == kEstimateRounds);
    }
    int64_t withCarriers = 0, mismatching = 0;
    search.CountTiles(withCarriers, mismatching);
    finding.savedAgain =
        mismatching >= kLeastResaveTiles && mismatching * kResaveSpread > withCarriers;
    finding.cannotLocalise =
        finding.savedAgain && finding.editedCarrierEvidence < kLeastCarrierEvidence;
    // Without a re-save every mismatch is an edit's, and the map stays as
    // the labelling left it.
    if (finding.savedAgain) {
      const bool localise = !finding.cannotLocalise;
      ClearCells(grid, map, [&](int64_t i) { return localise && search.Edited(i); });
    }
  }
  ReleaseBytes(edited);
  ReleaseBytes(stack);
  ReleaseBytes(evidence);
  return room;
}

}  // namespace quarn
