/*
 * Paints a BGR picture from formulas on each pixel's position scaled to 0..1, so the scene
 * stretches to the size asked for. Colour is chosen first, then grain is added and the sum clamped
 * to a byte.
 */
#include "demo_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "grain_hash.h"

namespace quarnmark {

namespace {

// Clamping comes before the cast because converting an out-of-range double to uint8_t is
// undefined; 255 + 16 becomes 255.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

Picture MakeDemoScene(int width, int height) {
  Picture picture{width, height,
                  std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const double v = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      // The horizon stays between 0.50 and 0.74 of the height, v growing downwards.
      const double hill = 0.62 + 0.08 * std::sin(7.0 * u) + 0.04 * std::cos(19.0 * u);
      double r, g, b;
      if (v < hill) {  // sky brightening towards the horizon, and a sun
        r = 90 + 120 * v;
        g = 140 + 90 * v;
        b = 230 - 20 * v;
        const double du = u - 0.72, dv = v - 0.22;
        if (du * du + dv * dv < 0.006) r = 255, g = 236, b = 170;
      } else {  // grass in rows, darker towards the front
        const double rows = 0.5 + 0.5 * std::sin(90.0 * v + 6.0 * u);
        r = 60 + 40 * rows - 40 * v;
        g = 120 + 60 * rows - 50 * v;
        b = 40 + 20 * rows;
      }
      const uint32_t at = static_cast<uint32_t>(y) * static_cast<uint32_t>(width) +
                          static_cast<uint32_t>(x);
      // The remainder 0..32 becomes -16..16. One value serves all three channels, so grain shifts
      // brightness rather than hue.
      const double grain = static_cast<double>(quarn::tools::GrainHash(at) % 33) - 16;
      uint8_t *pixel = &picture.bgr[static_cast<size_t>(at) * 3];
      pixel[0] = Clamp(b + grain);
      pixel[1] = Clamp(g + grain);
      pixel[2] = Clamp(r + grain);
    }
  }
  return picture;
}

}  // namespace quarnmark
