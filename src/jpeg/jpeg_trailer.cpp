/*
 * Writes and checks the trailer behind a JPEG stream: the chain grows from one random draw and is
 * checked by its steps alone, so the reader needs no copy of the drawn value.
 */
#include "jpeg/jpeg_trailer.h"

#include "module/byte_order.h"
#include "module/random.h"

namespace quarn {

void WriteJpegTrailer(WatermarkModule &module, uint8_t *out) {
  module.ChainValues[0] = DrawRandom() % TrailerBaseBound;
  for (int k = 1; k < kChainValueCount; ++k) {
    module.ChainValues[k] = module.ChainValues[k - 1] + TrailerStep;
  }
  for (int k = 0; k < kChainValueCount; ++k) {
    PutLe32(out + 4 * k, static_cast<uint32_t>(module.ChainValues[k]));
  }
  PutLe32(out + 4 * kChainValueCount,
          static_cast<uint32_t>(module.RotationOffset));
}

// Values land in the module before they are judged, so a false return leaves ChainValues
// overwritten and, when the chain held, RotationOffset outside 0..1023.
bool ReadJpegTrailer(WatermarkModule &module, const uint8_t *in) {
  for (int k = 0; k < kChainValueCount; ++k) {
    module.ChainValues[k] = static_cast<int32_t>(GetLe32(in + 4 * k));
  }
  for (int k = 1; k < kChainValueCount; ++k) {
    // Compared in 32-bit wrapping arithmetic, as the values are stored.
    if (static_cast<uint32_t>(module.ChainValues[k]) !=
        static_cast<uint32_t>(module.ChainValues[k - 1]) + TrailerStep) {
      return false;
    }
  }
  module.RotationOffset =
      static_cast<int32_t>(GetLe32(in + 4 * kChainValueCount));
  return module.RotationOffset >= 0 && module.RotationOffset < kLogoBitCount;
}

}  // namespace quarn
