// The detailed verdict on one still: the extraction of its format, the
// evidence of its votes, for JPEG the layout of its stream, and its seal,
// weighed by the rules of "intact".
#pragma once

#include <cstddef>
#include <cstdint>

#include "QuarnWatermark.h"
#include "module/watermark_module.h"
#include "tamper/tamper_map.h"

namespace quarn {

// The size of the structure's first version, which every later one begins
// with: the least a caller may pass.
constexpr size_t kVerdictFirstVersionBytes =
    offsetof(QuarnVerdict, quality) + sizeof(int);

// A still is intact only when every logo position has at least this many
// votes: with fewer, an edit can leave them unanimous.
constexpr int kLeastVotesPerPosition = 3;

// Clears out to a verdict that has found nothing yet: unknown format, no
// logo, no evidence, then sets reason.
void StartVerdict(QuarnVerdict &out, QuarnReason reason);

// Whether a caller's structure can take a verdict: at least the first
// version's bytes.
bool VerdictRoomUsable(const QuarnVerdict *out);

// Copies verdict into the caller's structure as far as its size reaches, so
// that a caller built against an older, shorter structure gets its part,
// and sets its size to the bytes filled.
void HandOverVerdict(const QuarnVerdict &verdict, QuarnVerdict &out);

// Reads the still at path whole into StreamBuffer and judges it. The
// extraction of its format runs as the exported extractor runs it, so
// ResultBits, WorkingBits and the trailer values change as they would.
// grid, when given, receives the still's tamper map from the same check:
// whenever its votes were counted in full, else no map (columns 0).
void VerifyStill(WatermarkModule &module, const char *path, QuarnVerdict &out,
                 TamperGrid *grid = nullptr);

// The same for a still held in memory; the format is told by its first
// bytes (FF D8 JPEG, "BM" BMP). path names the still, for a BMP's seal file
// beside it; without one a BMP still's seal is absent.
void VerifyStillBytes(WatermarkModule &module, const uint8_t *data,
                      int64_t length, QuarnVerdict &out,
                      const char *path = nullptr,
                      TamperGrid *grid = nullptr);

}  // namespace quarn
