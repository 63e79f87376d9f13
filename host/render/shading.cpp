// What a camera ray sees: diffuse surfaces under the scene's lights, with shadows from occlusion
// rays (hard from point lights, soft from area lights) and a constant ambient term; surfaces that are not fully
// opaque show what lies behind them.
#include <algorithm>
#include <cmath>

#include "host/render/render_parts.h"

namespace {

// A ray passes through at most this many surfaces that let light through.
constexpr int kMaxLayers = 16;
// Less than this of a ray's weight left would not show in 8 bits.
constexpr float kWeightShown = 1.0f / 512;

Point3 Scaled(Point3 p, float s) { return {p.x * s, p.y * s, p.z * s}; }
Color Times(Color c, float s) { return {c.r * s, c.g * s, c.b * s}; }
Color Add(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Color Modulate(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }

// How far to move off a surface so that a new ray does not find it again: float positions are
// exact to about 1e-7 of their size.
float SurfaceOffset(Point3 p) {
  const float size = std::max({1.0f, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  return 1e-4f * size;
}

// The shading normal at the hit, on the side of the geometric normal ng.
Point3 ShadingNormal(const TriangleMesh& mesh, const Hit& hit, Point3 ng) {
  const Point3* corner = &mesh.normals[size_t(hit.triangle) * 3];
  const float w = 1.0f - hit.u - hit.v;
  Point3 n = Unit(Scaled(corner[0], w) + Scaled(corner[1], hit.u) + Scaled(corner[2], hit.v));
  // Corners without a normal (0, 0, 0), or normals that cancel, leave the flat face's.
  if (n == Point3{}) return ng;
  return Dot(n, ng) < 0 ? -n : n;
}

// The share of a spot's light at cosAngle from its axis: full within the hotspot, none beyond the
// falloff, linear between.
float SpotFactor(const SceneLight& light, float cosAngle) {
  if (cosAngle <= light.cosFall) return 0;
  if (cosAngle >= light.cosHot || light.cosHot <= light.cosFall) return 1;
  return (cosAngle - light.cosFall) / (light.cosHot - light.cosFall);
}

// How much of an unblocked light arrives along ray: 1 without shadows, else what the surfaces
// on the way let through.
float Visibility(const EmbreeScene& embree, const SceneData& data, const SceneLight& light, const Ray& ray,
                 RayCounts* counts) {
  if (!light.shadow) return 1;
  ++counts->shadow;
  return Transmission(embree, data, ray);
}

// A point on the area light's outline for the unit-square sample u: a rectangle's directly, a
// disc's by the concentric map, which keeps the strata of u evenly spread over the disc.
Point3 AreaPoint(const SceneLight& light, Point2 u, Point3 p) {
  if (light.shape == AreaShape::Sphere) {
    // A point of the ball's surface, on the half that faces p.
    const float z = 1 - 2 * u.x, r = std::sqrt(std::max(0.0f, 1 - z * z)), phi = 6.28318531f * u.y;
    Point3 d{r * std::cos(phi), r * std::sin(phi), z};
    if (Dot(d, p - light.position) < 0) d = -d;
    return light.position + Scaled(d, light.radius);
  }
  float a = 2 * u.x - 1, b = 2 * u.y - 1;
  if (light.shape == AreaShape::Disc) {
    const Point2 onDisc = ConcentricDisc(u);
    a = onDisc.x;
    b = onDisc.y;
  }
  return light.position + Scaled(light.halfWidth, a) + Scaled(light.halfLength, b);
}

// An area light's light at p: the mean over points spread across its outline, each shining as a
// patch of diffuse surface does (its strength times the cosine from its axis), each with its own
// shadow ray, so shadows soften with the light's size.
Color AreaIrradiance(const EmbreeScene& embree, const SceneData& data, const SceneLight& light, Point3 p, Point3 ng,
                     Point3 ns, uint64_t seed, RayCounts* counts) {
  const float offset = SurfaceOffset(p);
  const Point3 start = p + Scaled(ng, offset);
  float total = 0;
  for (int s = 0; s < kAreaLightSamples; ++s) {
    Point3 toLight = AreaPoint(light, PixelSample(seed, s, kAreaLightSamples), p) - p;
    const float distance = std::sqrt(Dot(toLight, toLight));
    if (distance <= offset) continue;
    toLight = Scaled(toLight, 1.0f / distance);
    const float cosine = Dot(ns, toLight);
    // A ball shines every way alike.
    const float emitted = light.shape == AreaShape::Sphere ? 1.0f : Dot(-toLight, light.direction);
    if (cosine <= 0 || emitted <= 0 || Dot(ng, toLight) <= 0) continue;
    Ray shadow;
    shadow.origin = start;
    shadow.direction = toLight;
    shadow.tfar = distance - 2 * offset;
    const float visible = Visibility(embree, data, light, shadow, counts);
    if (visible <= 0) continue;
    total += cosine * emitted * visible * DecayFactor(light.decay, light.decayStart, distance);
  }
  return Times(light.color, total / kAreaLightSamples);
}

Color Irradiance(const EmbreeScene& embree, const SceneData& data, Point3 p, Point3 ng, Point3 ns, uint64_t seed,
                 RayCounts* counts) {
  Color total = data.ambient;
  const float offset = SurfaceOffset(p);
  const Point3 start = p + Scaled(ng, offset);
  for (size_t i = 0; i < data.lights.size(); ++i) {
    const SceneLight& light = data.lights[i];
    if (light.type == AREA_LGT) {
      total = Add(total, AreaIrradiance(embree, data, light, p, ng, ns, seed * 0x9E3779B97F4A7C15ull + i, counts));
      continue;
    }
    Point3 toLight;
    float distance = 3.0e38f;
    if (light.type == DIRECT_LGT) {
      toLight = -light.direction;
    } else {
      toLight = light.position - p;
      distance = std::sqrt(Dot(toLight, toLight));
      if (distance <= offset) continue;
      toLight = Scaled(toLight, 1.0f / distance);
    }
    const float cosine = Dot(ns, toLight);
    if (cosine <= 0 || Dot(ng, toLight) <= 0) continue;
    const float share = light.type == SPOT_LGT ? SpotFactor(light, Dot(-toLight, light.direction)) : 1.0f;
    if (share <= 0) continue;
    Ray shadow;
    shadow.origin = start;
    shadow.direction = toLight;
    shadow.tfar = light.type == DIRECT_LGT ? 3.0e38f : distance - 2 * offset;
    const float visible = Visibility(embree, data, light, shadow, counts);
    if (visible <= 0) continue;
    const float decay = light.type == DIRECT_LGT ? 1.0f : DecayFactor(light.decay, light.decayStart, distance);
    total = Add(total, Times(light.color, cosine * share * visible * decay));
  }
  return total;
}

}  // namespace

Color Radiance(const EmbreeScene& embree, const SceneData& data, Ray ray, uint64_t seed, RayCounts* counts,
               bool* hitSurface) {
  Color seen;
  float weight = 1;
  if (hitSurface != nullptr) *hitSurface = false;
  for (int layer = 0; layer < kMaxLayers; ++layer) {
    ++counts->camera;
    const Hit hit = Intersect(embree, ray);
    if (!hit.found) return Add(seen, Times(data.environment, weight));
    const TriangleMesh& mesh = data.meshes[hit.mesh];
    const float opacity = SurfaceOpacity(data, hit.mesh, hit.triangle, hit.u, hit.v);
    const Point3 p = ray.origin + Scaled(ray.direction, hit.t);
    if (opacity > 0) {
      Point3 ng = Unit(hit.geometricNormal);
      if (Dot(ng, ray.direction) > 0) ng = -ng;
      const Point3 ns = ShadingNormal(mesh, hit, ng);
      const Color albedo = SurfaceColor(data, hit.mesh, hit.triangle, hit.u, hit.v);
      const Color light = Irradiance(embree, data, p, ng, ns, seed + static_cast<uint64_t>(layer), counts);
      ++counts->surfaces;
      if (light.r > 0 || light.g > 0 || light.b > 0) ++counts->lit;
      if (hitSurface != nullptr) *hitSurface = true;
      seen = Add(seen, Times(Modulate(albedo, light), weight * opacity));
    }
    weight *= 1 - opacity;
    if (weight < kWeightShown) return seen;
    // On through the surface, from the same origin so the ray stays the same line.
    ray.tnear = hit.t + SurfaceOffset(p);
  }
  return seen;
}
