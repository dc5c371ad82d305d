// The seal of a still on disk, checked on its own: no watermark is read.
#pragma once

#include "module/watermark_module.h"
#include "seal/seal_signature.h"

namespace quarn {

// Reads the still at path whole into StreamBuffer (and, for a BMP, its
// seal file) and judges its seal with the module's trust list. The format
// is told by the content: FF D8 a JPEG, "BM" a BMP; anything else has no
// seal. False when the still cannot be read or memory runs out.
bool CheckStillSeal(WatermarkModule &module, const char *path, SealCheck &check);

}  // namespace quarn
