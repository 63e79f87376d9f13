// The materials as scattering functions: a Lambertian base under a GGX microfacet reflection
// whose Fresnel term takes its share first, and a dielectric (smooth or rough) for refraction.
// Energy is conserved by construction: the reflection takes spec * F of the light, the base
// only what is left (1 - max(spec) * F), and of the base the refraction its colour's share and
// the diffuse the rest, so no material returns more than it receives.
#include <algorithm>
#include <cmath>

#include "host/render/path_parts.h"

namespace {

constexpr float kPi = 3.14159265358979f;

Point3 Reflect(Point3 wo, Point3 n) { return Scale3(n, 2 * Dot(wo, n)) - wo; }

// Refracts wo (pointing away from the surface, on n's side) through the surface of normal n,
// eta = n_inside / n_outside along n's side. False for total internal reflection.
bool Refract(Point3 wo, Point3 n, float eta, Point3* wt) {
  const float cosI = Dot(wo, n);
  const float sin2I = std::max(0.0f, 1 - cosI * cosI);
  const float sin2T = sin2I / (eta * eta);
  if (sin2T >= 1) return false;
  const float cosT = std::sqrt(1 - sin2T);
  *wt = Scale3(-wo, 1 / eta) + Scale3(n, cosI / eta - cosT);
  return true;
}

float GgxD(float cosH, float alpha) {
  const float a2 = alpha * alpha;
  const float c2 = cosH * cosH;
  const float d = c2 * (a2 - 1) + 1;
  return a2 / (kPi * d * d);
}

float SmithG1(float cosV, float alpha) {
  const float c = std::fabs(cosV);
  const float a2 = alpha * alpha;
  return 2 * c / (c + std::sqrt(a2 + (1 - a2) * c * c));
}

// A microfacet normal drawn in proportion to D(h) cos(theta_h), in the local frame.
Point3 SampleGgxNormal(Point2 u, float alpha) {
  const float a2 = alpha * alpha;
  const float cos2 = (1 - u.x) / (1 + (a2 - 1) * u.x);
  const float cosT = std::sqrt(std::max(0.0f, cos2));
  const float sinT = std::sqrt(std::max(0.0f, 1 - cos2));
  float sine, cosine;
  SinCos2Pi(u.y, &sine, &cosine);
  return {sinT * cosine, sinT * sine, cosT};
}

// std::clamp's result for every input (NaN and -0 included), small enough to be inlined.
inline float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
// Inline on purpose: a Color returned from a call comes back through the stack in two halves,
// and reading it whole stalls on the stores.
inline __attribute__((always_inline)) Color Clamp01(Color c) { return {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b)}; }

// Inline: a Point3 returned from a call comes back through the stack, which stalls.
inline __attribute__((always_inline)) Point3 CosineHemisphere(Point2 u) {
  const float r = std::sqrt(u.x);
  float sine, cosine;
  SinCos2Pi(u.y, &sine, &cosine);
  return {r * cosine, r * sine, std::sqrt(std::max(0.0f, 1 - u.x))};
}

}  // namespace

float FresnelDielectric(float cosI, float eta) {
  cosI = std::clamp(cosI, 0.0f, 1.0f);
  const float sin2T = (1 - cosI * cosI) / (eta * eta);
  if (sin2T >= 1) return 1;
  const float cosT = std::sqrt(1 - sin2T);
  const float parallel = (eta * cosI - cosT) / (eta * cosI + cosT);
  const float perpendicular = (cosI - eta * cosT) / (cosI + eta * cosT);
  return 0.5f * (parallel * parallel + perpendicular * perpendicular);
}

Bsdf MakeBsdf(const SurfaceMaterial& material, Color albedo, Point3 ns, Point3 ng, Point3 wo, bool entering) {
  Bsdf bsdf;
  bsdf.frame = Frame(ns);
  bsdf.ng = ng;
  bsdf.entering = entering;
  // Most hits are plain diffuse: the sums below then come to the albedo and picks of 1, 0 and 0
  // (the defaults), and are not worked out; nor are the other lobes' roughness and index, which
  // nothing reads without their lobes.
  if (IsBlack(material.specular) && IsBlack(material.refraction)) {
    bsdf.diffuse = Clamp01(albedo);
    return bsdf;
  }
  bsdf.ior = std::max(1.0001f, material.ior);
  bsdf.fresnel = material.fresnel;
  bsdf.alpha = Clamp01(material.specularAlpha);
  bsdf.alphaT = Clamp01(material.refractionAlpha);
  const Color specular = Clamp01(material.specular);
  const Color refraction = Clamp01(material.refraction);
  // Without a reflection lobe Fresnel's share is multiplied by 0: it is not worked out, the
  // surfaces most paths meet being plain diffuse.
  const float reflected = MaxOf(specular);
  float fresnel = 1;
  if (material.fresnel && reflected > 0) {
    fresnel = FresnelDielectric(std::max(0.0f, Dot(wo, ns)), entering ? bsdf.ior : 1 / bsdf.ior);
  }
  const float base = 1 - reflected * fresnel;
  bsdf.specular = specular;
  bsdf.transmission = Mul(refraction, base);
  bsdf.diffuse = Mul(Clamp01(albedo), base * (1 - MaxOf(refraction)));
  const float pd = LuminanceOf(bsdf.diffuse);
  const float ps = LuminanceOf(specular) * fresnel;
  const float pt = LuminanceOf(bsdf.transmission);
  const float sum = pd + ps + pt;
  if (sum > 0) {
    bsdf.pickDiffuse = pd / sum;
    bsdf.pickSpecular = ps / sum;
    bsdf.pickTransmission = pt / sum;
  }
  return bsdf;
}

namespace {

// BsdfEval with wo already in the local frame: sampling has it at hand. Inline, as a Color
// handed back from a call comes through the stack, which stalls.
inline __attribute__((always_inline)) Color EvalFromLocal(const Bsdf& bsdf, Point3 o, Point3 wi, float* pdf) {
  *pdf = 0;
  Color f;
  // Reflection only: both directions on the geometric normal's side, and the shading normal's.
  if (Dot(wi, bsdf.ng) <= 0) return f;
  const Point3 i = bsdf.frame.ToLocal(wi);
  if (o.z <= 0 || i.z <= 0) return f;
  if (bsdf.pickDiffuse > 0) {
    f = Mul(bsdf.diffuse, 1 / kPi);
    *pdf += bsdf.pickDiffuse * i.z / kPi;
  }
  if (bsdf.pickSpecular > 0 && !bsdf.specularIsDelta()) {
    const Point3 h = Unit(o + i);
    const float oh = Dot(o, h);
    const float d = GgxD(h.z, bsdf.alpha);
    const float g = SmithG1(o.z, bsdf.alpha) * SmithG1(i.z, bsdf.alpha);
    const float fresnel = bsdf.fresnel ? FresnelDielectric(oh, bsdf.entering ? bsdf.ior : 1 / bsdf.ior) : 1.0f;
    f = Plus(f, Mul(bsdf.specular, fresnel * d * g / (4 * o.z * i.z)));
    *pdf += bsdf.pickSpecular * d * h.z / (4 * std::fabs(oh));
  }
  return f;
}

}  // namespace

Color BsdfEval(const Bsdf& bsdf, Point3 wo, Point3 wi, float* pdf) {
  // Without a glossy lobe only the cosines on the normal matter: the tangents are not worked out
  // (the same sums EvalFromLocal makes, so the same bytes).
  if (bsdf.pickSpecular <= 0 || bsdf.specularIsDelta()) {
    *pdf = 0;
    if (Dot(wi, bsdf.ng) <= 0 || Dot(wo, bsdf.frame.n) <= 0) return {};
    const float cosIn = Dot(wi, bsdf.frame.n);
    if (cosIn <= 0 || bsdf.pickDiffuse <= 0) return {};
    *pdf = bsdf.pickDiffuse * cosIn / kPi;
    return Mul(bsdf.diffuse, 1 / kPi);
  }
  return EvalFromLocal(bsdf, bsdf.frame.ToLocal(wo), wi, pdf);
}

BsdfSample SampleBsdf(const Bsdf& bsdf, Point3 wo, float lobeChoice, Point2 u) {
  BsdfSample sample;
  // Plain diffuse, most of what paths meet: cosine-weighted sampling makes f cos / pdf the albedo
  // itself, so the lobe is not evaluated (the same weight but for the last bits of its rounding).
  if (bsdf.pickSpecular <= 0 && bsdf.pickTransmission <= 0) {
    if (Dot(wo, bsdf.frame.n) <= 0 || !(bsdf.pickDiffuse > 0)) return sample;
    const Point3 local = CosineHemisphere(u);
    sample.wi = bsdf.frame.ToWorld(local);
    if (!(local.z > 0) || Dot(sample.wi, bsdf.ng) <= 0) return sample;
    sample.weight = Mul(bsdf.diffuse, 1 / bsdf.pickDiffuse);
    sample.pdf = bsdf.pickDiffuse * local.z / kPi;
    sample.diffuse = true;
    sample.ok = true;
    return sample;
  }
  const Point3 o = bsdf.frame.ToLocal(wo);
  if (o.z <= 0 && bsdf.pickTransmission <= 0) return sample;
  if (lobeChoice < bsdf.pickTransmission) {
    // A dielectric: reflect with Fresnel's probability, else refract; the tint is the weight.
    Point3 m = bsdf.frame.n;
    if (bsdf.alphaT > 0) m = bsdf.frame.ToWorld(SampleGgxNormal(u, bsdf.alphaT));
    if (Dot(wo, m) <= 0) m = bsdf.frame.n;
    const float eta = bsdf.entering ? bsdf.ior : 1 / bsdf.ior;
    const float fresnel = FresnelDielectric(Dot(wo, m), eta);
    // The same u picked the normal: a fresh number for the split comes from the choice's rest.
    const float split = lobeChoice / bsdf.pickTransmission;
    Point3 wt;
    if (split >= fresnel && Refract(wo, m, eta, &wt)) {
      sample.wi = Unit(wt);
      sample.refracted = true;
      // Refracted directions must leave through the surface.
      if (Dot(sample.wi, bsdf.ng) >= 0) return sample;
    } else {
      sample.wi = Reflect(wo, m);
      if (Dot(sample.wi, bsdf.ng) <= 0) return sample;
    }
    sample.weight = Mul(bsdf.transmission, 1 / bsdf.pickTransmission);
    sample.delta = true;
    sample.ok = true;
    return sample;
  }
  const float reflectChoice = (lobeChoice - bsdf.pickTransmission) / std::max(1e-8f, 1 - bsdf.pickTransmission);
  const float pickSpecular = bsdf.pickSpecular / std::max(1e-8f, 1 - bsdf.pickTransmission);
  if (o.z <= 0) return sample;
  if (reflectChoice < pickSpecular) {
    if (bsdf.specularIsDelta()) {
      sample.wi = Reflect(wo, bsdf.frame.n);
      if (Dot(sample.wi, bsdf.ng) <= 0) return sample;
      const float fresnel = bsdf.fresnel ? FresnelDielectric(o.z, bsdf.entering ? bsdf.ior : 1 / bsdf.ior) : 1.0f;
      sample.weight = Mul(bsdf.specular, fresnel / bsdf.pickSpecular);
      sample.delta = true;
      sample.ok = true;
      return sample;
    }
    const Point3 h = SampleGgxNormal(u, bsdf.alpha);
    const Point3 i = Scale3(h, 2 * Dot(o, h)) - o;
    sample.wi = bsdf.frame.ToWorld(i);
  } else {
    sample.wi = bsdf.frame.ToWorld(CosineHemisphere(u));
    sample.diffuse = true;
  }
  float pdf = 0;
  const Color f = EvalFromLocal(bsdf, o, sample.wi, &pdf);
  if (!(pdf > 0)) return sample;
  const float cosine = std::fabs(Dot(sample.wi, bsdf.frame.n));
  sample.weight = Mul(f, cosine / pdf);
  sample.pdf = pdf;
  sample.ok = true;
  return sample;
}
