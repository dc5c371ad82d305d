/*
 * Keeps one constant table that ties a reason to its verdict kind, name and text, and copies a row
 * of it into a verdict. A reason's numeric value is its row index, so a lookup needs no search,
 * and the order is checked while compiling. SetReason takes kind, name and text from the same row,
 * which keeps those fields of a verdict in agreement. The table is read-only and the functions
 * hold no other state, so they can be called in any order.
 */
#include "verdict/verdict_reasons.h"

#include <cstdio>

namespace quarn {

namespace {

// In the order of QuarnReason, so that a reason indexes its entry.
constexpr VerdictReason kReasons[] = {
    {QUARN_REASON_INTACT, QUARN_VERDICT_INTACT, "intact", "intact"},
    {QUARN_REASON_UNREADABLE, QUARN_VERDICT_ERROR, "unreadable",
     "cannot be opened or read"},
    {QUARN_REASON_OUT_OF_MEMORY, QUARN_VERDICT_ERROR, "out-of-memory",
     "out of memory"},
    {QUARN_REASON_LIBRARY_UNUSABLE, QUARN_VERDICT_ERROR, "library-unusable",
     "the library has no usable logo"},
    {QUARN_REASON_UNKNOWN_FORMAT, QUARN_VERDICT_NOT_WATERMARKED,
     "unknown-format", "not a JPEG or BMP"},
    {QUARN_REASON_NO_SIGNATURE, QUARN_VERDICT_NOT_WATERMARKED, "no-signature",
     "no signature"},
    {QUARN_REASON_NO_FRAME_HEADER, QUARN_VERDICT_NOT_WATERMARKED,
     "no-frame-header", "not a JPEG stream with a frame header"},
    {QUARN_REASON_BROKEN_TRAILER, QUARN_VERDICT_NOT_WATERMARKED,
     "broken-trailer", "broken trailer"},
    {QUARN_REASON_CODEC_FAILURE, QUARN_VERDICT_ALTERED, "codec-failure",
     "codec failure"},
    {QUARN_REASON_CODEC_REPAIRED, QUARN_VERDICT_ALTERED, "codec-repaired",
     "repaired by the codec"},
    {QUARN_REASON_CHECKSUM_MISMATCH, QUARN_VERDICT_ALTERED,
     "checksum-mismatch", "checksum mismatch"},
    {QUARN_REASON_MIXED_VOTES, QUARN_VERDICT_ALTERED, "mixed-votes",
     "mixed votes"},
    {QUARN_REASON_SEGMENT_ADDED, QUARN_VERDICT_ALTERED, "segment-added",
     "segment added"},
    {QUARN_REASON_REWRITTEN, QUARN_VERDICT_ALTERED, "rewritten", "rewritten"},
    {QUARN_REASON_FOREIGN_LOGO, QUARN_VERDICT_ALTERED, "foreign-logo",
     "foreign logo"},
    {QUARN_REASON_TOO_FEW_CARRIERS, QUARN_VERDICT_UNVERIFIABLE,
     "too-few-carriers", "too few carriers"},
    {QUARN_REASON_NESTED_CALL, QUARN_VERDICT_ERROR, "nested-call",
     "made from inside another call"},
    {QUARN_REASON_TOO_MANY_SCANS, QUARN_VERDICT_ALTERED, "too-many-scans",
     "too many scans"},
    {QUARN_REASON_TOO_MUCH_WORK, QUARN_VERDICT_ALTERED, "too-much-work",
     "too much work for its size"},
    {QUARN_REASON_SEAL_MISMATCH, QUARN_VERDICT_ALTERED, "seal-mismatch",
     "seal does not match"},
    {QUARN_REASON_HEADER_MISMATCH, QUARN_VERDICT_ALTERED, "header-mismatch",
     "header does not fit the file"},
    {QUARN_REASON_PADDING_REWRITTEN, QUARN_VERDICT_ALTERED, "padding-rewritten",
     "only the row padding was rewritten"},
    {QUARN_REASON_NOT_SEALED, QUARN_VERDICT_UNVERIFIABLE, "not-sealed", "not sealed"},
    {QUARN_REASON_SEAL_UNTRUSTED, QUARN_VERDICT_UNVERIFIABLE, "seal-untrusted",
     "sealed by a key or signer not trusted"},
};

// Compares each row's reason with its index: segment-added sits in row 12, so its enumerator must
// be 12. A row inserted, dropped or swapped in the middle stops the build at the assertion below.
// Only rows present are compared, so a reason appended to the enum needs its row added at the end
// by hand.
constexpr bool InReasonOrder() {
  for (int i = 0; i < static_cast<int>(sizeof kReasons / sizeof kReasons[0]);
       ++i) {
    if (kReasons[i].reason != i) return false;
  }
  return true;
}
static_assert(InReasonOrder(), "kReasons follows the order of QuarnReason");

}  // namespace

const VerdictReason &ReasonEntry(QuarnReason reason) {
  // No range check: reason must lie in 0 to ReasonCount() - 1, or the read runs outside the table.
  return kReasons[reason];
}

int ReasonCount() { return static_cast<int>(sizeof kReasons / sizeof kReasons[0]); }

void SetReason(QuarnVerdict &out, QuarnReason reason, const char *detail) {
  const VerdictReason &entry = ReasonEntry(reason);
  out.reason = reason;
  out.verdict = entry.verdict;
  // snprintf bounds the copy by the field's size and ends it with a null even when cut.
  std::snprintf(out.reasonName, sizeof out.reasonName, "%s", entry.name);
  // Only a null detail gives the bare text; an empty one still adds the colon and space.
  // Segment-added with "APP1" reads "segment added: APP1".
  if (detail == nullptr) {
    std::snprintf(out.reasonText, sizeof out.reasonText, "%s", entry.text);
  } else {
    std::snprintf(out.reasonText, sizeof out.reasonText, "%s: %s", entry.text,
                  detail);
  }
}

}  // namespace quarn
