// Which quantized coefficients carry a watermark bit. Embedding moves a
// carrier one step away from zero, so the reader finds the same carriers.
#pragma once

namespace quarn {

// Above 3 or below -3: -3..3 maps to 0..6, so one unsigned comparison.
inline bool IsCarrierCoefficient(int v) {
  return static_cast<unsigned>(v + 3) > 6u;
}

}  // namespace quarn
