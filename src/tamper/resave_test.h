// Which of a JPEG still's mismatches an edit explains and which a re-save
// of the whole still does. Saving a still again flips the low bit of some
// carriers everywhere, at a rate of its own (about 1-5 % at quality 75,
// 7-14 % at 90 and 95); painting over a region leaves its carriers random,
// wrong half of the time. So each MCU's carriers are weighed in a
// likelihood-ratio test, edited (rate 1/2) against re-saved (the still's
// own rate for each class of carrier, estimated from the MCUs the test
// leaves untouched), and only touching MCUs whose joint evidence for an
// edit is overwhelming, each of them sure on its own, keep their
// mismatches in the map.
#pragma once

#include <cstdint>

#include "module/tamper_grid.h"
#include "tamper/map_settings.h"

namespace quarn {

// A re-save flips chroma carriers more often than luminance ones (up to a
// third of them at quality 95, where it flips a tenth of the luminance
// carriers), and those of blocks that reach past the picture's right or
// bottom edge more often still (a codec fills the part outside as it
// likes), so each kind has a rate of its own.
enum CarrierKind { kLuminance, kChroma, kEdge, kCarrierKinds };

// Within a kind, how often a re-save flips a carrier depends on how far its
// rounding reaches against the carrier's quantization step (a step of 1 or
// 2 is crossed by the rounding of the pixels alone, one of 5 or more mostly
// by clipping), on its magnitude (a 4 that the re-save lowers becomes a 3
// and leaves the carriers rather than flipping) and on the texture of its
// block (the more carriers, the more a round trip through the pixels and
// the chroma's resampling moves them), and on whether its MCU's colour lies
// near the edge of what 8-bit RGB holds, where the round trip clips. Each
// class of carrier has a rate of its own, estimated from the still.
constexpr int kStepBands = 3;     // steps of 1-2, 3-4, 5 and more
constexpr int kMagnitudes = 2;    // 4 or -4, and beyond
constexpr int kTextures = 3;      // blocks of 1-3, 4-15, 16 or more carriers
constexpr int kClipping = 2;      // an MCU's colour clear of clipping, or near it
constexpr int kClassesOfKind = kStepBands * kMagnitudes * kTextures * kClipping;
constexpr int kCarrierClasses = kCarrierKinds * kClassesOfKind;

constexpr int CarrierClass(CarrierKind kind, int step, bool lowest, int blockCarriers,
                           bool nearClipping) {
  const int band = step <= kFineStep ? 0 : step <= kMiddleStep ? 1 : 2;
  const int texture = blockCarriers < kFewCarriers ? 0 : blockCarriers < kManyCarriers ? 1 : 2;
  return (((kind * kStepBands + band) * kMagnitudes + (lowest ? 1 : 0)) * kTextures + texture) *
             kClipping +
         (nearClipping ? 1 : 0);
}

constexpr CarrierKind KindOfClass(int carrierClass) {
  return static_cast<CarrierKind>(carrierClass / kClassesOfKind);
}

// The kind of a class's carriers, near clipping or not: kind * kClipping
// + 1 near it.
constexpr int ParentOfClass(int carrierClass) {
  return KindOfClass(carrierClass) * kClipping + carrierClass % kClipping;
}

// Carriers of each class, and how many of them mismatch.
struct ClassCounts {
  int64_t checked[kCarrierClasses] = {};
  int64_t mismatched[kCarrierClasses] = {};
};

struct McuCarriers {
  int32_t checked = 0;
  int32_t mismatched = 0;
};

// One MCU's carriers of each kind, and how many of them mismatch under the
// path's shift; and its blocks that the labelling found an edit emptied of
// carriers, each weighed as a mismatched luminance carrier (counting every
// block without a carrier as checked, the unmarked ones as fitting, lost
// the painted rectangle at quality 75 a sixth of its MCUs). A copy's MCU,
// whose carriers fit a shift of their own, is sure.
struct McuEvidence {
  McuCarriers kinds[kCarrierKinds];
  int32_t emptied = 0;
  bool copied = false;
  // Within a span across which the shift fell (shift_spans.h): the edit's on
  // its own, lending nothing to the MCUs beside it.
  bool spanned = false;
  bool nearClipping = false;  // its mean colour, from the DCs, lies near clipping
};

// The carriers of each MCU as the test reads them, class by class, under
// the path's shifts.
class McuWeigher {
 public:
  // Adds up the carriers of each class, and their mismatches, in the MCUs
  // for which skip is 0.
  virtual void CountClasses(const uint8_t *skip, ClassCounts &counts) const = 0;
  // Sets each MCU's evidence to the sum over its carriers of mismatched or
  // fitting, by class.
  virtual void SumEvidence(const double *mismatched, const double *fitting,
                           double *evidence) const = 0;
  // Weighs the carriers of an MCU again, with the shift free to drift
  // through them as a re-save leaves it: the logarithm of the likelihood
  // ratio, edited against re-saved with the rates of each class. NAN where
  // the MCU's carriers are not one stretch of the log.
  virtual double Weigh(int64_t mcu, const double *rates) const = 0;

 protected:
  ~McuWeigher() = default;
};

// The MCUs of a map: columns x rows of them, each covering cellsAcross x
// cellsDown cells of the map.
struct McuGrid {
  McuEvidence *mcus = nullptr;
  int64_t columns = 0;
  int64_t rows = 0;
  int64_t cellsAcross = 1;
  int64_t cellsDown = 1;
};

// What the test found about the still as a whole.
struct ResaveFinding {
  // Mismatches stand all over the MCUs the test left untouched: the still
  // was saved again as a whole.
  bool savedAgain = false;
  // The re-save's rates leave too little between them and an edit's for
  // the test to tell them apart (editedCarrierEvidence below its least):
  // no mismatch is kept.
  bool cannotLocalise = false;
  double flipRate[kCarrierKinds] = {};  // the re-save's, as estimated
  // What an edited carrier weighs for an edit on average, in nats: the
  // divergence of a fair coin from the re-save's rate of its class.
  double editedCarrierEvidence = 0;
};

// Tests the MCUs of grid and clears the mismatches of the cells of map
// outside the regions of MCUs that pass, so that only an edit's cells stay
// altered. A region passes where its MCUs' evidence under the path's shifts
// passes, and again where weigher weighs its MCUs with the shift set free.
// Without a re-save every mismatch is an edit's, and the map stays as it
// was. Returns false, map left alone, when memory for the regions runs out.
bool TestAgainstResave(const McuGrid &grid, const McuWeigher &weigher, TamperMap &map,
                       ResaveFinding &finding);

}  // namespace quarn
