// Unidirectional path tracing: at every surface the lights are sampled (next-event estimation)
// and the material picks where the path goes on; lights and the environment that the path then
// meets count with the power heuristic, so glossy reflections of large lights and small lights on
// rough surfaces are both found by the strategy that sees them best. Russian roulette ends paths
// whose throughput is low, weighting the survivors so nothing is lost on average.
//
// Light strengths keep the host's convention (host/render/shading.cpp): a light of colour c gives
// a white diffuse surface facing it the radiance c, times its decay. A Lambertian surface's BSDF
// is albedo / pi, so a point light delivers pi c decay cos / distance^0, and the area and ball
// lights are given radiances that make their sampled estimates meet the same sums.
#include <algorithm>
#include <cmath>

#include "host/render/path_parts.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kInfinity = 3.0e38f;
// A path crosses at most this many cut-out surfaces (opacity) between two bounces.
constexpr int kMaxLayers = 16;
// Russian roulette starts after this many bounces: the first bounces carry most of the light.
constexpr int kRouletteStart = 3;

float SurfaceOffset(Point3 p) {
  const float size = std::max({1.0f, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  return 1e-4f * size;
}

float PowerHeuristic(float a, float b) {
  const float a2 = a * a, b2 = b * b;
  return a2 + b2 > 0 ? a2 / (a2 + b2) : 0;
}

// Inline: a Point3 returned from a call comes back through the stack, which stalls.
inline __attribute__((always_inline)) Point3 ShadingNormal(const TriangleMesh& mesh, const Hit& hit, Point3 ng) {
  const Point3* corner = &mesh.normals[size_t(hit.triangle) * 3];
  const float w = 1.0f - hit.u - hit.v;
  Point3 n = Unit(Scale3(corner[0], w) + Scale3(corner[1], hit.u) + Scale3(corner[2], hit.v));
  if (n == Point3{} || !std::isfinite(n.x)) return ng;
  return Dot(n, ng) < 0 ? -n : n;
}

float SpotFactor(const SceneLight& light, float cosAngle) {
  if (light.type != SPOT_LGT) return 1;
  if (cosAngle <= light.cosFall) return 0;
  if (cosAngle >= light.cosHot || light.cosHot <= light.cosFall) return 1;
  return (cosAngle - light.cosFall) / (light.cosHot - light.cosFall);
}

// A light that shines from a ball: omni and spot with a radius, and sphere area lights.
bool IsBall(const SceneLight& light) {
  return light.radius > 0 && (light.type == OMNI_LGT || light.type == SPOT_LGT ||
                              (light.type == AREA_LGT && light.shape == AreaShape::Sphere));
}

float AreaOf(const SceneLight& light) {
  const float a = std::sqrt(Dot(light.halfWidth, light.halfWidth));
  const float b = std::sqrt(Dot(light.halfLength, light.halfLength));
  return light.shape == AreaShape::Disc ? kPi * a * b : 4 * a * b;
}

// A direction in the cone of cosine cosMax around axis, uniform in solid angle.
// Inline: a Point3 returned from a call comes back through the stack, which stalls.
inline __attribute__((always_inline)) Point3 SampleCone(Point3 axis, float oneMinusCosMax, Point2 u) {
  const float cosT = 1 - u.x * oneMinusCosMax;
  const float sinT = std::sqrt(std::max(0.0f, 1 - cosT * cosT));
  float sine, cosine;
  SinCos2Pi(u.y, &sine, &cosine);
  const Frame frame(axis);
  return frame.ToWorld({sinT * cosine, sinT * sine, cosT});
}

// 1 - cos of the half angle a ball of radius r subtends from distance d > r, without the
// cancellation of 1 - sqrt(1 - x) for small x.
float OneMinusCosBall(float r, float d) {
  const float s2 = std::min(1.0f, (r * r) / (d * d));
  return s2 / (1 + std::sqrt(1 - s2));
}

struct LightSample {
  bool ok = false;
  Point3 wi;
  float distance = kInfinity;
  Color li;      // incident radiance divided by the sample's density
  float pdf = 0; // solid angle density; 0 where only this strategy can find the light
};

LightSample SampleLight(const SceneLight& light, Point3 p, Point2 u) {
  LightSample s;
  const Color strength = Mul(light.color, kPi);
  if (light.type == DIRECT_LGT) {
    s.wi = -light.direction;
    if (light.radius > 0) s.wi = SampleCone(s.wi, 1 - std::cos(light.radius), u);
    s.li = strength;
    s.ok = true;
    return s;
  }
  if (light.type == AREA_LGT && light.shape != AreaShape::Sphere) {
    float a = 2 * u.x - 1, b = 2 * u.y - 1;
    if (light.shape == AreaShape::Disc) {
      const Point2 d = ConcentricDisc(u);
      a = d.x, b = d.y;
    }
    const Point3 at = light.position + Scale3(light.halfWidth, a) + Scale3(light.halfLength, b);
    Point3 to = at - p;
    const float d = std::sqrt(Dot(to, to));
    if (!(d > 0)) return s;
    to = Scale3(to, 1 / d);
    const float cosLight = Dot(-to, light.direction);
    if (cosLight <= 0) return s;
    s.wi = to;
    s.distance = d;
    s.li = Mul(strength, cosLight * DecayFactor(light.decay, light.decayStart, d));
    s.pdf = d * d / (cosLight * AreaOf(light));
    s.ok = true;
    return s;
  }
  Point3 to = light.position - p;
  const float d = std::sqrt(Dot(to, to));
  if (!(d > 0)) return s;
  to = Scale3(to, 1 / d);
  const float share = SpotFactor(light, Dot(-to, light.direction));
  if (share <= 0) return s;
  // Out of line in the host's library: called once.
  const float decay = DecayFactor(light.decay, light.decayStart, d);
  const Color arriving = Mul(strength, share * decay);
  if (!IsBall(light) || d <= light.radius) {
    s.wi = to;
    s.distance = d;
    s.li = arriving;
    s.ok = true;
    return s;
  }
  // Uniform over the cone the ball fills; its radiance L = c decay d^2 / r^2 makes
  // L * solid angle = pi c decay, the point light's.
  const float oneMinusCos = OneMinusCosBall(light.radius, d);
  s.wi = SampleCone(to, oneMinusCos, u);
  const float tc = Dot(to, s.wi) * d;
  const float h2 = std::max(0.0f, light.radius * light.radius - (d * d - tc * tc));
  s.distance = std::max(0.0f, tc - std::sqrt(h2));
  s.pdf = 1 / (2 * kPi * oneMinusCos);
  // li = L / pdf = (c decay d^2 / r^2) 2 pi (1 - cos), which tends to pi c decay as r shrinks.
  s.li = Mul(Mul(light.color, share * decay),
             d * d / (light.radius * light.radius) * 2 * kPi * oneMinusCos);
  s.ok = true;
  return s;
}

// The radiance a ray from p meets on light before tMax, and the density SampleLight would have
// drawn that direction with; false when it misses.
bool HitLight(const SceneLight& light, Point3 p, Point3 dir, float tMax, Color* radiance, float* pdf) {
  if (light.type == DIRECT_LGT || !light.shadow) return false;
  if (light.type == AREA_LGT && light.shape != AreaShape::Sphere) {
    const float denom = Dot(dir, light.direction);
    if (denom >= 0) return false;  // it shines to one side only
    const float t = Dot(light.position - p, light.direction) / denom;
    if (!(t > 0 && t < tMax)) return false;
    const Point3 at = p + Scale3(dir, t) - light.position;
    const float w2 = Dot(light.halfWidth, light.halfWidth), l2 = Dot(light.halfLength, light.halfLength);
    const float a = Dot(at, light.halfWidth) / w2, b = Dot(at, light.halfLength) / l2;
    const bool inside = light.shape == AreaShape::Disc ? a * a + b * b <= 1 : std::fabs(a) <= 1 && std::fabs(b) <= 1;
    if (!inside) return false;
    const float cosLight = -denom;
    const float area = AreaOf(light);
    *radiance = Mul(light.color, kPi * DecayFactor(light.decay, light.decayStart, t) * t * t / area);
    *pdf = t * t / (cosLight * area);
    return true;
  }
  if (!IsBall(light)) return false;
  const Point3 oc = light.position - p;
  const float d2 = Dot(oc, oc);
  const float r2 = light.radius * light.radius;
  if (d2 <= r2) return false;
  const float tc = Dot(oc, dir);
  if (tc <= 0) return false;
  const float h2 = r2 - (d2 - tc * tc);
  if (h2 < 0) return false;
  const float t = tc - std::sqrt(h2);
  if (!(t > 0 && t < tMax)) return false;
  const float d = std::sqrt(d2);
  const float share = SpotFactor(light, Dot(Scale3(oc, -1 / d), light.direction));
  *radiance = Mul(light.color, share * DecayFactor(light.decay, light.decayStart, d) * d2 / r2);
  *pdf = 1 / (2 * kPi * OneMinusCosBall(light.radius, d));
  return share > 0;
}

// A hit resolved for shading: which side the ray comes from, the normals, the material's lobes.
struct Surface {
  Point3 ng;  // the geometric normal, on the side the ray comes from
  Point3 ns;  // the shading normal (interpolated, bumped), on that side too
  bool entering;
  Bsdf bsdf;
};

// Inline: the path tracer's one set-up of a hit, for the surface a path bounces off and for the
// features of a cut-out it passes, and a struct handed back from a call goes through the stack.
// wide: the path has bounced off a diffuse lobe, so its footprint here spans many texels and the
// diffuse map's coarse copy serves (as a ray differential would pick a coarse mip level).
inline __attribute__((always_inline)) Surface SetUpSurface(const SceneData& data, const TriangleMesh& mesh,
                                                           const SurfaceMaterial& material, const Hit& hit, Point3 wo,
                                                           bool wide) {
  // First, though needed last: the texel is the likeliest cache miss of the bounce, and the
  // normals' arithmetic below runs while it arrives.
  const Color albedo = wide ? MaterialCoarseColor(data, mesh, material, hit.triangle, hit.u, hit.v)
                            : MaterialColor(data, mesh, material, hit.triangle, hit.u, hit.v);
  Surface surface;
  const Point3 rawNg = Unit(hit.geometricNormal);
  surface.entering = Dot(rawNg, wo) > 0;
  surface.ng = surface.entering ? rawNg : -rawNg;
  // BumpedNormal leaves an unbumped normal as it is; most materials have no bump map, and the
  // call would hand the normal back through the stack.
  const Point3 smoothNormal = ShadingNormal(mesh, hit, surface.ng);
  surface.ns = material.bumpMap < 0
                   ? smoothNormal
                   : BumpedNormal(data, hit.mesh, hit.triangle, hit.u, hit.v, smoothNormal, surface.ng);
  surface.bsdf = MakeBsdf(material, albedo, surface.ns, surface.ng, wo, surface.entering);
  return surface;
}

Color EnvironmentRadiance(const SceneData& data, Point3 dir) {
  return data.environmentMap ? data.environmentMap->Lookup(dir) : data.environment;
}

Color Exp(Color c) { return {std::exp(-c.r), std::exp(-c.g), std::exp(-c.b)}; }

// The denoiser's view of a surface: its albedo is what it returns of white light, every lobe
// together, so that mirrors and glass are not divided by a diffuse colour near black.
PathFeatures FeaturesOf(const Bsdf& bsdf, Point3 ns, Point3 wo) {
  PathFeatures features;
  // Without a reflection lobe there is nothing for Fresnel's share to scale.
  const float fresnel = bsdf.fresnel && !IsBlack(bsdf.specular)
                            ? FresnelDielectric(Dot(wo, ns), bsdf.entering ? bsdf.ior : 1 / bsdf.ior)
                            : 1.0f;
  features.albedo = Plus(Plus(bsdf.diffuse, Mul(bsdf.specular, fresnel)), bsdf.transmission);
  features.normal = ns;
  features.surface = true;
  return features;
}

}  // namespace

Color TracePath(const EmbreeScene& embree, const SceneData& data, const PathSettings& settings, Ray ray,
                PixelSequence& seq, RayCounts* counts, PathFeatures* features, const Hit* firstHit) {
  Color radiance;
  Color beta{1, 1, 1};
  bool deltaBounce = false;  // the last bounce was a mirror or a sharp refraction
  float bsdfPdf = 0;
  Color absorption;  // of the material the path travels inside
  bool absorbing = false;  // absorption is not black
  const bool ambient = !IsBlack(data.ambientOnly);
  int layers = 0;
  bool wideFootprint = false;  // the path has bounced off a diffuse lobe
  // A map is sampled as a light; a uniform colour is not: for a Lambertian surface the light
  // strategy would draw the same cosine-weighted directions the material draws, and the
  // material's own continuing ray, which is traced anyway, finds the environment for free.
  const bool sampleEnvironment = data.environmentMap != nullptr;
  for (int bounce = 0;;) {
    ++counts->camera;
    const Hit hit = firstHit != nullptr ? *firstHit : Intersect(embree, ray);
    firstHit = nullptr;
    const float tHit = hit.found ? hit.t : kInfinity;
    if (absorbing && hit.found) beta = Mul(beta, Exp(Mul(absorption, hit.t - ray.tnear)));
    // Lights the path passes: the camera does not see them (as with direct light), reflections do.
    if (bounce > 0) {
      for (const SceneLight& light : data.lights) {
        Color le;
        float lightPdf = 0;
        if (!HitLight(light, ray.origin, ray.direction, tHit, &le, &lightPdf)) continue;
        const float w = deltaBounce ? 1.0f : PowerHeuristic(bsdfPdf, lightPdf);
        radiance = Plus(radiance, Mul(Mul(beta, le), w));
      }
    }
    if (!hit.found) {
      const Color le = EnvironmentRadiance(data, ray.direction);
      float w = 1;
      if (bounce > 0 && !deltaBounce && sampleEnvironment) w = PowerHeuristic(bsdfPdf, data.environmentMap->Pdf(ray.direction));
      radiance = Plus(radiance, Mul(Mul(beta, le), w));
      if (bounce == 0 && features != nullptr && !features->surface) features->albedo = le;
      break;
    }
    const Point3 p = ray.origin + Scale3(ray.direction, hit.t);
    const TriangleMesh& mesh = data.meshes[hit.mesh];
    const SurfaceMaterial& material = data.materials[mesh.materials[hit.triangle]];
    const Point3 wo = -ray.direction;
    const float opacity = MaterialOpacity(data, mesh, material, hit.triangle, hit.u, hit.v);
    const bool featuresHere = bounce == 0 && features != nullptr && !features->surface;
    if (opacity < 1 && seq.Next1D() >= opacity) {
      // The denoiser's features are the first surface the camera sees at all, whether or not this
      // sample goes through it: a glass pane of opacity 0.4 shown by some samples and not by
      // others would give features as noisy as the light, and the filter reads a change of
      // feature as an edge, keeping every noisy pixel as it is.
      if (featuresHere && opacity > 0) {
        const Surface surface = SetUpSurface(data, mesh, material, hit, wo, false);
        *features = FeaturesOf(surface.bsdf, surface.ns, wo);
      }
      // Through a cut-out: the same line goes on, and counts as no bounce.
      if (++layers > kMaxLayers) break;
      ray.tnear = hit.t + SurfaceOffset(p);
      continue;
    }
    layers = 0;
    const Surface surface = SetUpSurface(data, mesh, material, hit, wo, wideFootprint);
    const Bsdf& bsdf = surface.bsdf;
    const Point3 ng = surface.ng, ns = surface.ns;
    const bool entering = surface.entering;
    ++counts->surfaces;
    if (featuresHere) *features = FeaturesOf(bsdf, ns, wo);
    if (!IsBlack(material.emission)) radiance = Plus(radiance, Mul(beta, material.emission));
    if (ambient) radiance = Plus(radiance, Mul(beta, Mul(bsdf.diffuse, data.ambientOnly)));
    if (bounce >= settings.maxDepth) break;

    const float offset = SurfaceOffset(p);
    const Point3 above = p + Scale3(ng, offset);
    const bool smooth = bsdf.pickDiffuse <= 0 && (bsdf.pickSpecular <= 0 || bsdf.specularIsDelta());
    bool lit = false;
    if (!smooth) {
      for (size_t i = 0; i < data.lights.size(); ++i) {
        const SceneLight& light = data.lights[i];
        const LightSample ls = SampleLight(light, p, seq.Next2D());
        if (!ls.ok || Dot(ls.wi, ng) <= 0) continue;
        float pdf = 0;
        const Color f = BsdfEval(bsdf, wo, ls.wi, &pdf);
        if (IsBlack(f)) continue;
        float visible = 1;
        if (light.shadow) {
          Ray shadow;
          shadow.origin = above;
          shadow.direction = ls.wi;
          shadow.tfar = ls.distance >= kInfinity ? kInfinity : ls.distance - 2 * offset;
          // Only rays that are traced count: a light closer than the offset is not looked for.
          if (shadow.tfar > 0) {
            ++counts->shadow;
            visible = Transmission(embree, data, shadow);
          }
        }
        if (visible <= 0) continue;
        lit = true;
        const float w = ls.pdf > 0 ? PowerHeuristic(ls.pdf, pdf) : 1.0f;
        const float cosine = std::fabs(Dot(ls.wi, ns));
        radiance = Plus(radiance, Mul(Mul(beta, Mul(f, ls.li)), cosine * visible * w));
      }
      if (sampleEnvironment) {
        float lightPdf = 0;
        const Point2 u = seq.Next2D();
        const Point3 wi = data.environmentMap->Sample(u, &lightPdf);
        if (lightPdf > 0 && Dot(wi, ng) > 0) {
          float pdf = 0;
          const Color f = BsdfEval(bsdf, wo, wi, &pdf);
          if (!IsBlack(f)) {
            Ray shadow;
            shadow.origin = above;
            shadow.direction = wi;
            ++counts->shadow;
            const float visible = Transmission(embree, data, shadow);
            if (visible > 0) {
              lit = true;
              const Color le = EnvironmentRadiance(data, wi);
              const float w = PowerHeuristic(lightPdf, pdf);
              const float cosine = std::fabs(Dot(wi, ns));
              radiance = Plus(radiance, Mul(Mul(beta, Mul(f, le)), cosine * visible * w / lightPdf));
            }
          }
        }
      }
    }
    if (bounce == 0 && (lit || ambient)) ++counts->lit;

    // One pair picks the lobe and plays the roulette, another the direction in the lobe.
    const Point2 choice = seq.Next2D();
    const BsdfSample sample = SampleBsdf(bsdf, wo, choice.x, seq.Next2D());
    if (!sample.ok || IsBlack(sample.weight)) break;
    beta = Mul(beta, sample.weight);
    ++bounce;
    if (bounce >= kRouletteStart) {
      const float survive = std::min(0.95f, MaxOf(beta));
      if (!(survive > 0) || choice.y >= survive) break;
      beta = Mul(beta, 1 / survive);
    }
    deltaBounce = sample.delta;
    wideFootprint = wideFootprint || sample.diffuse;
    bsdfPdf = sample.pdf;
    if (sample.refracted) {
      absorption = entering ? material.absorption : Color{};
      absorbing = !IsBlack(absorption);
    }
    ray = Ray{};
    ray.origin = p + Scale3(ng, Dot(sample.wi, ng) > 0 ? offset : -offset);
    ray.direction = sample.wi;
  }
  return radiance;
}
