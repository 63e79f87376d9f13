// What a camera ray sees: diffuse surfaces under the scene's lights, with hard shadows from
// occlusion rays and a constant ambient term from the environment; surfaces that are not fully
// opaque show what lies behind them.
#include <algorithm>
#include <cmath>

#include "sdk/render/render_parts.h"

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
  Point3 n = Normalize(Scaled(corner[0], w) + Scaled(corner[1], hit.u) + Scaled(corner[2], hit.v));
  // Corners without a normal (0, 0, 0), or normals that cancel, leave the flat face's.
  if (n == Point3{}) return ng;
  return DotProd(n, ng) < 0 ? -n : n;
}

// The share of a spot's light at cosAngle from its axis: full within the hotspot, none beyond the
// falloff, linear between.
float SpotFactor(const SceneLight& light, float cosAngle) {
  if (cosAngle <= light.cosFall) return 0;
  if (cosAngle >= light.cosHot || light.cosHot <= light.cosFall) return 1;
  return (cosAngle - light.cosFall) / (light.cosHot - light.cosFall);
}

Color Irradiance(const EmbreeScene& embree, const SceneData& data, Point3 p, Point3 ng, Point3 ns, RayCounts* counts) {
  Color total = data.environment;
  const float offset = SurfaceOffset(p);
  const Point3 start = p + Scaled(ng, offset);
  for (const SceneLight& light : data.lights) {
    Point3 toLight;
    float distance = 3.0e38f;
    if (light.type == DIRECT_LGT) {
      toLight = -light.direction;
    } else {
      toLight = light.position - p;
      distance = std::sqrt(DotProd(toLight, toLight));
      if (distance <= offset) continue;
      toLight = Scaled(toLight, 1.0f / distance);
    }
    const float cosine = DotProd(ns, toLight);
    if (cosine <= 0 || DotProd(ng, toLight) <= 0) continue;
    const float share = light.type == SPOT_LGT ? SpotFactor(light, DotProd(-toLight, light.direction)) : 1.0f;
    if (share <= 0) continue;
    float transmission = 1;
    if (light.shadow) {
      Ray shadow;
      shadow.origin = start;
      shadow.direction = toLight;
      shadow.tfar = light.type == DIRECT_LGT ? 3.0e38f : distance - 2 * offset;
      ++counts->shadow;
      transmission = Transmission(embree, data, shadow);
      if (transmission <= 0) continue;
    }
    total = Add(total, Times(light.color, cosine * share * transmission));
  }
  return total;
}

}  // namespace

Color Radiance(const EmbreeScene& embree, const SceneData& data, Ray ray, RayCounts* counts) {
  Color seen;
  float weight = 1;
  for (int layer = 0; layer < kMaxLayers; ++layer) {
    ++counts->camera;
    const Hit hit = Intersect(embree, ray);
    if (!hit.found) return Add(seen, Times(data.environment, weight));
    const TriangleMesh& mesh = data.meshes[hit.mesh];
    const float opacity = SurfaceOpacity(data, hit.mesh, hit.triangle, hit.u, hit.v);
    const Point3 p = ray.origin + Scaled(ray.direction, hit.t);
    if (opacity > 0) {
      Point3 ng = Normalize(hit.geometricNormal);
      if (DotProd(ng, ray.direction) > 0) ng = -ng;
      const Point3 ns = ShadingNormal(mesh, hit, ng);
      const Color albedo = SurfaceColor(data, hit.mesh, hit.triangle, hit.u, hit.v);
      const Color lit = Modulate(albedo, Irradiance(embree, data, p, ng, ns, counts));
      seen = Add(seen, Times(lit, weight * opacity));
    }
    weight *= 1 - opacity;
    if (weight < kWeightShown) return seen;
    // On through the surface, from the same origin so the ray stays the same line.
    ray.tnear = hit.t + SurfaceOffset(p);
  }
  return seen;
}
