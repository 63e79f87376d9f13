// An equirectangular environment map as a light: looked up by direction, and sampled in
// proportion to its light times the solid angle of each texel (rows near the poles cover less),
// through a marginal distribution over rows and a conditional one over each row's columns.
#include <algorithm>
#include <cmath>

#include "host/render/path_parts.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The first entry of cdf (of n + 1 entries, cdf[0] = 0, cdf[n] = 1) above u, as an index in [0, n).
int FindInterval(const float* cdf, int n, float u) {
  const float* at = std::upper_bound(cdf, cdf + n + 1, u);
  return std::clamp(static_cast<int>(at - cdf) - 1, 0, n - 1);
}

// (u, v) in [0, 1)^2 of a direction: u around the up axis (z), v from the top (up) down.
void DirectionToUv(Point3 d, float* u, float* v) {
  const float phi = std::atan2(d.x, d.y);  // 0 looking along +Y
  *u = phi / (2 * kPi) + 0.5f;
  *v = std::acos(std::clamp(d.z, -1.0f, 1.0f)) / kPi;
}

Point3 UvToDirection(float u, float v) {
  const float phi = (u - 0.5f) * 2 * kPi;
  const float theta = v * kPi;
  const float s = std::sin(theta);
  return {s * std::sin(phi), s * std::cos(phi), std::cos(theta)};
}

}  // namespace

void PrepareEnvironmentMap(EnvironmentMap* map) {
  const int w = map->width, h = map->height;
  map->columnCdf.assign(size_t(h) * (w + 1), 0);
  map->rowCdf.assign(size_t(h) + 1, 0);
  double light[3] = {0, 0, 0}, solidAngle = 0;
  for (int y = 0; y < h; ++y) {
    const float sinTheta = std::sin((y + 0.5f) / h * kPi);
    float* cdf = &map->columnCdf[size_t(y) * (w + 1)];
    double sum = 0;
    solidAngle += double(sinTheta) * w;
    for (int x = 0; x < w; ++x) {
      const float* c = &map->rgb[(size_t(y) * w + x) * 3];
      for (int k = 0; k < 3; ++k) light[k] += double(c[k]) * sinTheta;
      const float value = std::max(0.0f, LuminanceOf({c[0], c[1], c[2]})) * sinTheta;
      sum += std::isfinite(value) ? value : 0;
      cdf[x + 1] = static_cast<float>(sum);
    }
    for (int x = 1; x <= w; ++x) cdf[x] = sum > 0 ? static_cast<float>(cdf[x] / sum) : float(x) / w;
    map->rowCdf[y + 1] = map->rowCdf[y] + static_cast<float>(sum);
  }
  map->total = map->rowCdf[h];
  if (solidAngle > 0) {
    map->mean = {float(light[0] / solidAngle), float(light[1] / solidAngle), float(light[2] / solidAngle)};
  }
  for (int y = 1; y <= h; ++y) map->rowCdf[y] = map->total > 0 ? map->rowCdf[y] / map->total : float(y) / h;
}

Color EnvironmentMap::Lookup(Point3 direction) const {
  float u, v;
  DirectionToUv(direction, &u, &v);
  const int x = std::clamp(static_cast<int>(u * width), 0, width - 1);
  const int y = std::clamp(static_cast<int>(v * height), 0, height - 1);
  const float* c = &rgb[(size_t(y) * width + x) * 3];
  return {c[0], c[1], c[2]};
}

float EnvironmentMap::Pdf(Point3 direction) const {
  if (!(total > 0)) return 0;
  float u, v;
  DirectionToUv(direction, &u, &v);
  const int x = std::clamp(static_cast<int>(u * width), 0, width - 1);
  const int y = std::clamp(static_cast<int>(v * height), 0, height - 1);
  const float rowP = rowCdf[y + 1] - rowCdf[y];
  const float* cdf = &columnCdf[size_t(y) * (width + 1)];
  const float columnP = cdf[x + 1] - cdf[x];
  const float sinTheta = std::sin((y + 0.5f) / height * kPi);
  if (sinTheta <= 0) return 0;
  // Texel probability over the texel's solid angle: (2 pi / w) (pi / h) sin(theta).
  return rowP * columnP * width * height / (2 * kPi * kPi * sinTheta);
}

Point3 EnvironmentMap::Sample(Point2 u, float* pdf) const {
  const int y = FindInterval(rowCdf.data(), height, u.y);
  const float* cdf = &columnCdf[size_t(y) * (width + 1)];
  const int x = FindInterval(cdf, width, u.x);
  // Uniform within the texel, from where u fell between its CDF steps.
  const float rowSpan = rowCdf[y + 1] - rowCdf[y], columnSpan = cdf[x + 1] - cdf[x];
  const float fy = rowSpan > 0 ? (u.y - rowCdf[y]) / rowSpan : 0.5f;
  const float fx = columnSpan > 0 ? (u.x - cdf[x]) / columnSpan : 0.5f;
  const Point3 d = UvToDirection((x + std::clamp(fx, 0.0f, 1.0f)) / width, (y + std::clamp(fy, 0.0f, 1.0f)) / height);
  *pdf = Pdf(d);
  return d;
}
