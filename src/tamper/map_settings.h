// Every tuning value of the JPEG tamper map, in one table: the Viterbi
// search for the shift path (jpeg_tamper_map.cpp), the forward-backward
// weighing of which blocks changed (changed_blocks.cpp), the search for
// copied runs (copied_runs.cpp) and the likelihood-ratio test against a
// re-save (resave_test.cpp, resave_likelihood.cpp). Each says what it was
// measured to do on the tuning photographs (scripts/tamper-quality.sh), or
// that it was chosen and held to the tests only; docs/tamper-map.md reads
// them for whoever reads a map.
#pragma once

#include <cstdint>

namespace quarn {

// e^-nats, for weights given as costs: 1 / e^nats, summed as a series of
// positive terms, rounded once to a float.
constexpr float WeightOfCost(double nats) {
  double term = 1, sum = 1;
  for (int n = 1; n < 60; ++n) {
    term *= nats / n;
    sum += term;
  }
  return static_cast<float>(1 / sum);
}

// --- The shift window, shared by every stage.
// Shifts within kChangeWindow either side of the path's: a re-encode moves
// the numbering by a few carriers from one block to the next, an edit by
// as many as it added or took (chosen, not measured).
constexpr int kChangeWindow = 16;
constexpr int kChangeStates = 2 * kChangeWindow + 1;

// --- The Viterbi search for the path of shifts.
// A shift whose first 64 carriers disagree more often than this is not
// counted further (a speed-up; it changes no path the tests hold).
constexpr int kPrefilterMismatches = 8;
// The costs of a labelling: kChangedCost a changed block and kMoveCost each
// carrier the shift moves (chosen, held to the tests).
constexpr int32_t kChangedCost = 2;
constexpr int32_t kMoveCost = 2;
// The labelling ends when this many carriers in a row fit the cheapest
// shift, the edit behind them, or after this many blocks, its room.
constexpr int64_t kSettleCarriers = 256;
constexpr int64_t kLabelledBlocks = int64_t{1} << 16;
// Over how many carriers a shift beyond the window must agree before the
// path takes it: a painted region has carriers of its own, the ones after
// it keep their bits under their new numbers.
constexpr int kShiftLookahead = 256;
// Where more than one in kCleanShare of the lookahead mismatch, every shift
// is tried, then those a logo row or two from the best. One beyond the
// window that fits them at most one in kFoundShare, and at most half as
// often as the cheapest or by kClearMargin (a share of the lookahead) fewer,
// takes effect; fits are counted with the shift drifting by up to kDrift a
// word. Where none fits so, a shift within kExactReach that fits the next
// kExactRun carriers exactly does (chosen, held to the tests).
constexpr int64_t kCleanShare = 16;
constexpr int64_t kFoundShare = 5;
constexpr int64_t kClearMargin = 16;
constexpr int64_t kDrift = 2;
constexpr int64_t kExactRun = 48;
constexpr int kExactReach = 64;
// The labelling runs again from the last anchor when that lies at most this
// many carriers back, else from the last block that fitted; at most
// kMostJumps shifts beyond the window within one labelling.
constexpr int64_t kRewindCarriers = 4 * kShiftLookahead;
constexpr int64_t kFarthestRewind = 4 * kRewindCarriers;
constexpr int kMostJumps = 256;
// A run of blocks whose carriers fit one shift was left alone by the edit
// when it holds at least this many carriers.
constexpr int64_t kAnchorCarriers = 24;
// Blocks without carriers between two such runs, where the shift fell from
// one to the next, lost their carriers to the edit when they are at most
// this many for each carrier the shift fell by; a run goes on over fewer
// blocks without carriers than kEmptiesInRun.
constexpr int64_t kEmptiedPerCarrier = 4;
constexpr int64_t kEmptiesInRun = 6;

// --- The forward-backward weighing of which blocks changed.
// The weights of a labelling's steps, against 1 for a carrier left as
// written: a quarter for a carrier whose bit the edit changed, e^-1 once
// for a block changed at all, e^-2 for the shift falling where a carrier
// may have been taken away and for rising past a carrier that may be new
// (whose bit was not written: half of it), and e^-10 for moving by one at a
// block's end otherwise. With a flip as cheap as the change, the weighing
// let the next one-carrier block that misses the old shift flip in place of
// a rise it had yet to place at a new carrier, and marked it.
constexpr float kFlipWeight = 0.25f;
constexpr float kOpenWeight = WeightOfCost(1);
constexpr float kFallWeight = WeightOfCost(2);
constexpr float kRiseWeight = 0.5f * WeightOfCost(2);
constexpr float kStepWeight = WeightOfCost(10);
// Where the path moves by kFarMove or more, each block within kFarReach of
// where it placed the move may take it too, at its end, at e^-4.
constexpr float kPathWeight = WeightOfCost(4);
constexpr int64_t kFarMove = 4;
constexpr int64_t kFarReach = 12;
// A block whose carriers mismatch each shift within kNearShifts of the
// path's at least kReplacedMismatches times, and in more than one in
// kReplacedShare, was painted over or replaced.
constexpr int64_t kReplacedMismatches = 3;
constexpr int64_t kReplacedShare = 4;
constexpr int64_t kNearShifts = 2;
// Where an edit changed few blocks, a block the labelling marked stays
// marked unless the weighed labellings that change it hold at most
// kDoubtfulShare. Once more than one in kManyChanged of the blocks with
// carriers so far were more likely changed than not (counted over the last
// kNoisyBlocks), as across a re-encode, the weighed labellings alone decide
// and must hold more than kSureShare.
constexpr float kDoubtfulShare = 0.2f;
constexpr float kSureShare = 0.8f;
constexpr int64_t kManyChanged = 5;
constexpr int64_t kNoisyBlocks = 1024;

// --- Copied runs.
// A run: this many blocks in a row (two MCUs of 4:2:0), with two carriers a
// block on average, and the blocks either side of it that tell which of two
// repeating runs is the copy.
constexpr int64_t kRunBlocks = 12;
constexpr int64_t kRunCarriers = 2 * kRunBlocks;
constexpr int64_t kNeighbours = 12;

// --- Spans across which the shift jumped.
// Where the path's shift falls beyond the window from a block with
// carriers to the next (carriers taken away; counting rises too, the
// carriers of a box painted with noise, which mismatch on their own, drew
// spans over whole MCU rows beside it), the span reaches out on either side to the nearest
// block that confirms its side's shift: at least kConfirmingCarriers more
// of the carriers that it and the other side's expect differently fit it,
// against every shift within kRivalDrift of the other side's, and at most
// one in kConfirmingShare of all its carriers mismatch (a re-save's rate;
// under a shift the path lost, half mismatch), within kSpanReach blocks
// with carriers. A block confirming the other side first is a detour of
// the path: no span. Measured on the tuning set: 3 and 5 carriers moved the
// found shares by a few points either way; a reach of 256 found a fifth to a
// half more of the rectangle at qualities 90 and 95 but marked up to 3.5 %
// of the untouched MCUs, 192 (falls only) up to 2.3 %, 96 at most 1.1 %; the detour rule took the
// quality-95 re-saves' false share from 6.5 % to 2.8 %, and the rival
// shifts (the path slips by a logo row or two, whose bits are alike) from
// 2.2 % to 0.4 %. A re-save moves the shift only at a carrier of 4 or a
// coefficient of 3, each one way or the other at most once: the drift's
// variance over a span is kEdgeMoveRate for each (counting carriers at the
// appear and vanish rate instead let the path's detours pass).
constexpr int64_t kSpanDrift = kChangeWindow;
constexpr int64_t kConfirmingCarriers = 4;
constexpr int64_t kConfirmingShare = 4;
constexpr int64_t kRivalDrift = 8;
constexpr int64_t kSpanReach = 96;
constexpr double kEdgeMoveRate = 0.5;

// --- The likelihood-ratio test against a re-save.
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
// Below this evidence an edited carrier gives on average, an edited carrier,
// wrong half of the time, is too near a re-saved one to tell apart: the map
// cannot localise. (A rate of 0.3 all over gives 0.087.)
constexpr double kLeastCarrierEvidence = 0.087;
// A still was saved again as a whole when at least kLeastResaveTiles and
// more than one in kResaveSpread of its tiles of kTileSide x kTileSide MCUs
// with carriers show a mismatch away from the edit's regions (not in them
// nor beside them); a still edited without a re-save shows them only at the
// edit. One in 4 missed the demo's painted still, whose flat sky and grass
// leave most tiles without a flip; 2 tiles took a small still with carriers
// taken before an edit for a re-saved one.
constexpr int64_t kTileSide = 4;
constexpr int64_t kResaveSpread = 16;
constexpr int64_t kLeastResaveTiles = 3;

// A class's rate leans towards its kind's (near clipping or clear of it) as
// if this many carriers had shown it, so that a class with few carriers in
// the still borrows the kind's rate rather than guessing one of its own;
// 8 and 128 moved the tuning set's found and false shares by a point or two
// either way.
constexpr double kClassPrior = 32.0;
// No class flips more than this many times its kind's typical rate, the
// median over tiles with at least kTypicalCarriers of its carriers (on the
// tuning set's re-saves the most textured chroma flipped 5 times its kind's
// average). Without the bound, a box painted with noise, whose class of
// textured blocks had few carriers elsewhere, lent its own rate to the
// re-save where the path lost the shift beside it, and went unmarked.
constexpr double kClassSpread = 6.0;
constexpr int64_t kTypicalCarriers = 16;
// An MCU whose mean colour lies within this of 0 or 255 in R, G or B is
// near clipping, where a re-save's round trip through 8-bit RGB flips far
// more carriers.
constexpr double kClipHeadroom = 12.0;
// How often the shift moves by one from one carrier to the next under a
// re-save: 2.4-3.8 % of carriers appear or vanish at quality 90.
constexpr double kShiftMoveRate = 0.03;
// A carrier's class (resave_test.h): a step of at most kFineStep is
// crossed by the pixels' rounding alone, one of at most kMiddleStep often;
// a block of fewer than kFewCarriers carriers is smooth, one of
// kManyCarriers or more textured. On the tuning set's re-saves at quality
// 90 the three bands of steps flipped 23 %, 9 % and 4 % of the luminance
// carriers; at 95 chroma blocks of one carrier 8 %, of 8-15 half.
constexpr int kFineStep = 2;
constexpr int kMiddleStep = 4;
constexpr int kFewCarriers = 4;
constexpr int kManyCarriers = 16;

}  // namespace quarn
