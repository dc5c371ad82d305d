// The reasons a verdict can give: each belongs to one verdict kind and has a
// stable name and a fixed text, to which some add a detail.
#pragma once

#include "QuarnWatermark.h"

namespace quarn {

struct VerdictReason {
  QuarnReason reason;
  QuarnVerdictKind verdict;
  const char *name;  // stable, e.g. "segment-added"
  const char *text;  // e.g. "segment added"; a detail follows after ": "
};

// The entry of reason; every QuarnReason has one.
const VerdictReason &ReasonEntry(QuarnReason reason);

// How many reasons there are: QuarnReason runs from 0 up to one below it.
int ReasonCount();

// Sets the verdict, reason, name and text of out; detail, when given, is
// appended to the text after ": " (cut to fit).
void SetReason(QuarnVerdict &out, QuarnReason reason,
               const char *detail = nullptr);

}  // namespace quarn
