// The image side of a render: where a pixel's samples fall under the box filter, and colour
// mapping from linear light to 8-bit components.
#include <algorithm>
#include <cmath>

#include "host/render/render_parts.h"

void MapColor(Color linear, float gamma, uint8_t* rgb) {
  const float inverse = 1.0f / gamma;
  const float channels[3] = {linear.r, linear.g, linear.b};
  for (int k = 0; k < 3; ++k) {
    const float clamped = std::clamp(channels[k], 0.0f, 1.0f);
    // NaN fails the clamp's comparisons and would stay NaN: it shows as black.
    const float encoded = clamped == clamped ? std::pow(clamped, inverse) : 0.0f;
    rgb[k] = static_cast<uint8_t>(encoded * 255.0f + 0.5f);
  }
}

Point2 FilterPosition(int x, int y, Point2 p, float filterSize) {
  // The box filter weighs every sample within filterSize / 2 of the pixel's centre equally, so
  // the pixel's own samples are spread evenly over that square.
  return {x + 0.5f + (p.x - 0.5f) * filterSize, y + 0.5f + (p.y - 0.5f) * filterSize};
}
