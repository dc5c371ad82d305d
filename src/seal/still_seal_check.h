// The seal of a still on disk, checked on its own: no watermark is read.
#pragma once

#include "module/watermark_module.h"
#include "seal/seal_signature.h"

namespace quarn {

// Judges the seal of a still held whole in memory, with the module's trust
// list; path names the still, for a BMP's seal file beside it (null: none).
// The format is told by the content: FF D8 a JPEG, "BM" a BMP; anything else
// has no seal.
SealCheck JudgeStillSeal(const SealKeys &keys, const uint8_t *still,
                         size_t length, const char *path);

// Reads the still at path whole into StreamBuffer and judges its seal.
// False when the still cannot be read or memory runs out.
bool CheckStillSeal(WatermarkModule &module, const char *path, SealCheck &check);

}  // namespace quarn
