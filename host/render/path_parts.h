// The path tracer's parts: the per-pixel sample sequence, the materials' scattering functions,
// light sampling, the integrator, the adaptive loop over the image and the denoiser. Shared by
// host/render/ only; render_parts.h holds the scene records they read.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/render/render_parts.h"
#include "host/render/sobol.h"

// --- small vector helpers of the path tracer ---

inline Point3 Scale3(Point3 p, float s) { return {p.x * s, p.y * s, p.z * s}; }
inline Color Mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Color Mul(Color a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline Color Plus(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline float MaxOf(Color c) { return c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b); }
inline float LuminanceOf(Color c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
inline bool IsBlack(Color c) { return !(c.r > 0 || c.g > 0 || c.b > 0); }

// The sine and cosine of 2 pi u for u in [0, 1], within 2e-7 of libm's: a quarter turn picked by
// rounding 4u, then polynomials on at most an eighth of a turn. Every sampled direction (lobes,
// light cones) asks for one; libm's sincosf takes four times the instructions and a call.
inline __attribute__((always_inline)) void SinCos2Pi(float u, float* sine, float* cosine) {
  const float quarters = 4 * u;
  // Rounded by truncation, as u is not negative: nearbyint is a call without SSE4.1.
  const float nearest = static_cast<float>(static_cast<int>(quarters + 0.5f));
  const float a = (quarters - nearest) * 1.57079632679f;  // within [-pi/4, pi/4]
  const float a2 = a * a;
  // Taylor's series to a^9 and a^8: the first term left out is below 3e-8 on this range.
  const float s = a * (1 + a2 * (-1.0f / 6 + a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880)))));
  const float c = 1 + a2 * (-0.5f + a2 * (1.0f / 24 + a2 * (-1.0f / 720 + a2 * (1.0f / 40320))));
  // The quarter turn by bits, not branches: it is random, and a mispredicted branch costs more
  // than the polynomials. Odd quarters swap sine and cosine; the sine is negative in quarters 2
  // and 3, the cosine in 1 and 2.
  const uint32_t quarter = static_cast<uint32_t>(static_cast<int>(nearest)) & 3u;
  uint32_t sBits, cBits;
  std::memcpy(&sBits, &s, 4);
  std::memcpy(&cBits, &c, 4);
  const uint32_t swap = 0u - (quarter & 1u);
  uint32_t sineBits = (sBits & ~swap) | (cBits & swap);
  uint32_t cosineBits = (cBits & ~swap) | (sBits & swap);
  sineBits ^= (quarter & 2u) << 30;
  cosineBits ^= ((quarter ^ (quarter >> 1)) & 1u) << 31;
  std::memcpy(sine, &sineBits, 4);
  std::memcpy(cosine, &cosineBits, 4);
}

// --- sobol.h, sobol.cpp: the sample sequence (PixelSequence, ScrambledSobol2D, MixBits) ---

// --- bsdf.cpp: what a surface does to light ---

// A shading frame: the normal and two tangents, unit length and at right angles.
struct Frame {
  Point3 s, t, n;
  // Duff et al.'s branchless orthonormal basis. In the header: built for every hit and every
  // light sample, and an out-of-line call hands the vectors back through the stack.
  explicit Frame(Point3 normal) : n(normal) {
    const float sign = std::copysign(1.0f, n.z);
    const float a = -1.0f / (sign + n.z);
    const float b = n.x * n.y * a;
    s = {1 + sign * n.x * n.x * a, sign * b, -sign * n.x};
    t = {b, sign + n.y * n.y * a, -n.y};
  }
  Point3 ToLocal(Point3 v) const { return {Dot(v, s), Dot(v, t), Dot(v, n)}; }
  Point3 ToWorld(Point3 v) const { return Scale3(s, v.x) + Scale3(t, v.y) + Scale3(n, v.z); }
};

// The material at one hit, resolved (maps read): its lobes' weights for the direction it is seen
// from. Directions are world space, pointing away from the surface.
struct Bsdf {
  Frame frame{Point3{0, 0, 1}};
  Point3 ng;            // the geometric normal, on the side of the incoming ray
  Color diffuse;        // Lambertian reflectance after the layers above it took their share
  Color specular;       // the GGX reflection lobe's colour (Fresnel applied per microfacet)
  float alpha = 1;      // the GGX roughness of the reflection lobe
  Color transmission;   // the refraction lobe's share
  float alphaT = 0;     // the refraction lobe's roughness
  float ior = 1.5f;     // relative index of refraction from outside to inside
  bool entering = true; // the ray comes from outside the surface (against the geometric normal)
  bool fresnel = true;  // the reflection follows Fresnel's curve; off, it is its colour at every angle
  // Probabilities of picking each lobe when sampling: diffuse, reflection, refraction.
  float pickDiffuse = 1, pickSpecular = 0, pickTransmission = 0;
  // A mirror-sharp reflection lobe: only sampling finds it, lights are not evaluated through it.
  bool specularIsDelta() const { return alpha < kDeltaAlpha; }
  static constexpr float kDeltaAlpha = 0.002f;
};

// The material of the hit seen from wo (towards the viewer); ns the shading normal and ng the
// geometric one, both on wo's side.
RENDER_LOCAL Bsdf MakeBsdf(const SurfaceMaterial& material, Color albedo, Point3 ns, Point3 ng, Point3 wo,
                           bool entering);

// f(wo, wi) for the lobes that are not delta, and the probability density of sampling wi
// (solid angle) that BsdfSample would give.
RENDER_LOCAL Color BsdfEval(const Bsdf& bsdf, Point3 wo, Point3 wi, float* pdf);

struct BsdfSample {
  bool ok = false;
  Point3 wi;
  Color weight;         // f * cos / pdf
  float pdf = 0;        // 0 for a delta lobe
  bool delta = false;   // a mirror or a sharp refraction: the next light found counts whole
  bool refracted = false;
  bool diffuse = false;  // drawn from the Lambertian lobe
};
// Picks a lobe with lobeChoice and a direction in it with u.
RENDER_LOCAL BsdfSample SampleBsdf(const Bsdf& bsdf, Point3 wo, float lobeChoice, Point2 u);

// Fresnel reflectance of a dielectric for cosine cosI on the side of eta = n_t / n_i.
RENDER_LOCAL float FresnelDielectric(float cosI, float eta);

// --- environment.cpp: the environment's light ---

// An equirectangular map of linear light, importance-sampled by luminance times the sine of
// the latitude (the solid angle a row covers). Direction z is up (the scene's up), and u = 0.5
// looks along +Y.
struct EnvironmentMap {
  int width = 0, height = 0;
  std::vector<float> rgb;        // linear light, rows top (up) to bottom
  std::vector<float> rowCdf;     // height + 1 entries
  std::vector<float> columnCdf;  // height rows of width + 1 entries
  float total = 0;               // the unnormalised integral the CDFs divide by
  Color mean;                    // the light over the whole sphere, each texel by its solid angle
  Color Lookup(Point3 direction) const;
  // A direction drawn in proportion to the map's light, with its density in solid angle.
  Point3 Sample(Point2 u, float* pdf) const;
  float Pdf(Point3 direction) const;
};

// Builds the sampling tables and the mean of a map whose width, height and rgb are set.
void PrepareEnvironmentMap(EnvironmentMap* map);

// --- environment_file.cpp ---

// The environment map of a bitmap file, prepared; nullptr, with *fault saying why, when it
// cannot be read. The map last loaded is kept while its file stays the same (name, size and
// time), as every face of a cube strip renders with it.
std::shared_ptr<const EnvironmentMap> LoadEnvironmentMap(const std::wstring& path, std::string* fault);

// --- path_tracer.cpp ---

// What the first surface a camera path meets looks like, for the denoiser.
struct PathFeatures {
  Color albedo;       // the material's colour, as if lit by white light (the background's colour on a miss)
  Point3 normal;      // the shading normal; 0 on a miss
  bool surface = false;
};

struct PathSettings {
  int maxDepth = 8;  // bounces; 1 is direct light only
};

// The linear radiance along a camera ray, following paths with next-event estimation, multiple
// importance sampling and Russian roulette. seq supplies every random number. firstHit, when
// given, is the camera ray's nearest hit, already traced (in a packet).
RENDER_LOCAL Color TracePath(const EmbreeScene& embree, const SceneData& data, const PathSettings& settings, Ray ray,
                             PixelSequence& seq, RayCounts* counts, PathFeatures* features,
                             const Hit* firstHit = nullptr);

// --- denoiser.cpp ---

struct DenoiseImage {
  int width = 0, height = 0;
  std::vector<float> color;     // 3 a pixel, linear
  std::vector<float> variance;  // 1 a pixel: the variance of the pixel's mean luminance; -1 for a pixel
                                // of one sample, which has no estimate
  std::vector<float> albedo;    // 3 a pixel
  std::vector<float> normal;    // 3 a pixel
};

struct DenoiseSettings {
  int passes = 5;            // à-trous levels: the filter reaches 2^passes pixels
  float colorSigma = 4;      // in standard deviations of the noise
  int normalSquarings = 6;   // the normals' weight is their cosine ^ (2 ^ this)
  float albedoSigma = 0.05f; // albedo difference that halves a weight
  int threads = 0;           // 0: every core
};

// Edge-avoiding à-trous wavelet filter: the lighting (colour divided by albedo) is smoothed with
// weights that fall off across differences of normal, albedo and colour beyond its noise, then
// multiplied by the albedo again, so texture and edges stay sharp. In place.
void Denoise(DenoiseImage& image, const DenoiseSettings& settings);

// How far from a pixel the filter reads, every pass included: a frame grown by this many pixels
// on a side gives its centre exactly what a frame without edges would.
int DenoiseReach(const DenoiseSettings& settings);

// --- cube_margins.cpp ---

// Face `face` of a cube's six faces (strip order, square, of one size) grown by margin pixels on
// every side, each taken from the face its direction falls on (the nearest pixel).
DenoiseImage WithCubeMargins(const DenoiseImage* faces, int face, int margin);

// --- adaptive_render.cpp: the path-traced image ---

// Renders camera's image into image->rgb (already sized) by path tracing, region by region (the
// whole view, or each face of a cube strip): every pixel takes options.minSamples, then pass
// after pass twice as many while its estimated noise stays above options.noiseThreshold, up to
// options.maxSamples; each region is denoised on its own when options.denoise is on (a cube face
// with its neighbours' pixels around it, so that faces meet without a step), and mapped
// to colours with scale (2^exposure) and the image's gamma. A pixel's samples and its stopping
// depend only on its own seed, so without a time limit the bytes do not depend on the threads.
// With options.timeLimit each region gets an equal share of the time left, and passes that do not
// fit are not started. Adds what it traced to counts, and to stats its samples per pixel.
void PathTraceImage(const EmbreeScene& embree, const SceneData& data, const ImageCamera& camera,
                    const RenderOptions& options, float scale, RenderImage* image, std::vector<RayCounts>* counts,
                    RenderStats* stats);

// One path-traced sample's radiance through image position (x, y), for the automatic exposure.
Color PathTraceSample(const EmbreeScene& embree, const SceneData& data, const ImageCamera& camera,
                      const RenderOptions& options, float x, float y, uint64_t pixel, uint32_t index,
                      RayCounts* counts, bool* hitSurface);
