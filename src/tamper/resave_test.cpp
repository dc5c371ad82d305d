#include "tamper/resave_test.h"

#include <algorithm>
#include <cmath>

#include "module/module_memory.h"

namespace quarn {

namespace {

// The test's settings, with what each was measured to do on the
// photographs the map is tuned on (scripts/tamper-quality.sh); the table in
// docs/tamper-map.md gives them all.
//
// Rounds of estimating the re-save's rates from the MCUs outside the
// regions found so far and finding the regions again under them.
constexpr int kEstimateRounds = 3;
// The likelihood ratio, as its logarithm, that a region of touching MCUs
// must reach for an edit against the re-save (e^12, about 160 000 : 1).
// The regions a re-save leaves past it are ones where the path lost the
// shift, with evidence in the hundreds: e^60 took the share of untouched
// MCUs marked at quality 90 only from 9.1 % to 8.2 %, and the blur's found
// share from 67 % to 32 %.
constexpr double kEditEvidence = 12.0;
// An MCU of a region that passes stays in it when, weighed again on its
// own with the shift set free, it is at least e^3 (20 : 1) likelier edited
// than re-saved: this took the untouched MCUs marked at quality 90 from
// 5.6 % to 0.4 %, and the painted rectangle's found share from 22 % to 13 %.
constexpr double kMcuEvidence = 3.0;
// Above this rate of the luminance carriers an edited carrier, wrong half
// of the time, is too near a re-saved one to tell apart: the map cannot
// localise. No re-save of the tuning set came near it (5-19 %).
constexpr double kLocaliseLimit = 0.30;
// A still was saved again as a whole when more than one in kResaveSpread
// of its tiles of kTileSide x kTileSide MCUs with carriers show a mismatch
// outside the edit's regions; a still edited without a re-save shows them
// only around the edit. Chosen so, not measured beyond the tests.
constexpr int64_t kTileSide = 4;
constexpr int64_t kResaveSpread = 4;

// The logarithms of how likely a mismatched and a fitting carrier of each
// kind are when edited (rate 1/2) against re-saved (the kind's rate).
struct Weights {
  double mismatched[kCarrierKinds];
  double fitting[kCarrierKinds];
};

// The evidence for an edit in an MCU: the logarithm of the ratio of its
// carriers' likelihoods edited and re-saved.
double KindEvidence(const McuCarriers &c, const Weights &weights, int kind) {
  return c.mismatched * weights.mismatched[kind] +
         (c.checked - c.mismatched) * weights.fitting[kind];
}

double EditEvidence(const McuEvidence &mcu, const Weights &weights) {
  double evidence = mcu.emptied * weights.mismatched[kLuminance];
  for (int kind = 0; kind < kCarrierKinds; ++kind) {
    evidence += KindEvidence(mcu.kinds[kind], weights, kind);
  }
  return evidence;
}

class RegionSearch {
 public:
  RegionSearch(const McuGrid &grid, const McuWeigher &weigher, uint8_t *edited, int64_t *stack,
               double *evidence)
      : grid_(grid), weigher_(weigher), edited_(edited), stack_(stack), evidence_(evidence) {}

  // A kind's rate of mismatches outside the regions found so far, with
  // one mismatch and one fit added so that a still without any gets a small
  // rate rather than none.
  double EstimateRate(int kind) const {
    int64_t checked = 0, mismatched = 0;
    for (int64_t i = 0; i < Count(); ++i) {
      if (edited_[i]) continue;
      checked += grid_.mcus[i].kinds[kind].checked;
      mismatched += grid_.mcus[i].kinds[kind].mismatched;
    }
    return (static_cast<double>(mismatched) + 1) / (static_cast<double>(checked) + 2);
  }

  // Marks edited the MCUs of every region whose MCUs each lean towards an
  // edit and whose joint evidence reaches kEditEvidence; weighAgain, the
  // last round, weighs them again with the shift set free.
  void FindRegions(const double *rates, bool weighAgain) {
    Weights weights;
    for (int kind = 0; kind < kCarrierKinds; ++kind) {
      weights.mismatched[kind] = std::log(0.5 / rates[kind]);
      weights.fitting[kind] = std::log(0.5 / (1 - rates[kind]));
    }
    for (int64_t i = 0; i < Count(); ++i) {
      evidence_[i] = EditEvidence(grid_.mcus[i], weights);
      edited_[i] = evidence_[i] > 0 || grid_.mcus[i].copied ? kLeans : kUntouched;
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
      if (again) total = WeighAgain(size, rates, weights);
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
  double WeighAgain(int64_t size, const double *rates, const Weights &weights) {
    double total = 0;
    for (int64_t k = 0; k < size; ++k) {
      const int64_t i = stack_[k];
      const double weighed = weigher_.Weigh(i, rates);
      if (!std::isnan(weighed)) {
        evidence_[i] = weighed + grid_.mcus[i].emptied * weights.mismatched[kLuminance];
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
              mismatch = mismatch || (c.mismatched > 0 && edited_[i] != kEdited);
            }
          }
        }
        withCarriers += carriers;
        mismatching += mismatch;
      }
    }
  }

  bool Edited(int64_t i) const { return edited_[i] == kEdited; }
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
  const bool room = edited != nullptr && stack != nullptr && evidence != nullptr;
  if (room) {
    RegionSearch search(grid, weigher, edited, stack, evidence);
    std::fill(edited, edited + count, RegionSearch::kUntouched);
    for (int round = 0; round < kEstimateRounds; ++round) {
      for (int kind = 0; kind < kCarrierKinds; ++kind) {
        finding.flipRate[kind] = search.EstimateRate(kind);
      }
      search.FindRegions(finding.flipRate, round + 1 == kEstimateRounds);
    }
    int64_t withCarriers = 0, mismatching = 0;
    search.CountTiles(withCarriers, mismatching);
    finding.savedAgain = mismatching * kResaveSpread > withCarriers;
    finding.cannotLocalise = finding.savedAgain && finding.flipRate[kLuminance] > kLocaliseLimit;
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
