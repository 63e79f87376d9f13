// Stratified samples, seeded per pixel: a pixel's samples are the same on every thread and in
// every tile order, so the image's bytes do not depend on how the work was shared.
#include <cmath>

#include "host/render/render_parts.h"

namespace {

// SplitMix64's finaliser: a well-mixed 64-bit value from any 64-bit input.
uint64_t Mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 24 bits as a float in [0, 1): every value exact, never 1.
float UnitFloat(uint64_t bits) { return static_cast<float>(bits >> 40) * (1.0f / 16777216.0f); }

// The strata are a grid of n cells, as square as n allows: this many rows (a prime n gives one).
int Rows(int n) {
  int rows = static_cast<int>(std::sqrt(static_cast<double>(n)));
  while (rows > 1 && n % rows != 0) --rows;
  return rows < 1 ? 1 : rows;
}

}  // namespace

Point2 PixelSample(uint64_t pixel, int s, int n) {
  const int rows = Rows(n);
  const int columns = n / rows;
  const uint64_t bits = Mix(pixel * 0x100000001B3ull + static_cast<uint64_t>(s));
  const float jx = UnitFloat(bits), jy = UnitFloat(Mix(bits));
  const int cx = s % columns, cy = s / columns;
  return {(cx + jx) / columns, (cy + jy) / rows};
}

Point2 ConcentricDisc(Point2 u) {
  const float a = 2 * u.x - 1, b = 2 * u.y - 1;
  if (a == 0 && b == 0) return {0, 0};
  constexpr float kQuarterPi = 0.785398163f;
  float radius, angle;
  if (std::fabs(a) > std::fabs(b)) {
    radius = a;
    angle = kQuarterPi * (b / a);
  } else {
    radius = b;
    angle = 2 * kQuarterPi - kQuarterPi * (a / b);
  }
  return {radius * std::cos(angle), radius * std::sin(angle)};
}
