// Edge-avoiding à-trous wavelet filtering (Dammertz et al.), with the variance-guided colour
// weight of spatiotemporal variance-guided filtering: a 3 x 3 kernel (1/4, 1/2, 1/4) applied at
// spacings 1, 2, 4, ... so the footprint doubles each pass at constant cost (the 5 x 5 B3-spline
// kernel gave the room no smaller error against a converged render, at nearly three times the
// taps). Each tap is weighed by how alike its normal and albedo are (geometry and texture edges
// stop the blur) and by how far its lighting lies from the centre's in units of the centre's
// noise (shadow edges stop it, noise does not). The lighting is filtered, not the colour: dividing by the albedo first keeps
// texture detail, which is multiplied back at the end. Weights are normalised, so a constant
// image comes back unchanged.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/render/path_parts.h"

namespace {

constexpr float kKernel[3] = {1.0f / 4, 1.0f / 2, 1.0f / 4};
// Keeps black albedo from dividing by zero; what is added is taken off again the same way.
constexpr float kAlbedoFloor = 0.01f;

float Luminance3(const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// exp(-x) for the taps' weights, to a relative 1e-4: the library's exp took a sixth of the
// filter's time, and a weight needs no more digits. Not a number, and what underflows, give 0.
float ExpNegative(float x) {
  const float t = -x * 1.44269504f;
  if (!(t > -126.0f)) return 0.0f;
  // floor without a library call: t is negative, and conversion rounds towards zero.
  int whole = static_cast<int>(t);
  if (static_cast<float>(whole) > t) --whole;
  const float f = t - static_cast<float>(whole);
  const float power = 1.0f + f * (0.69606564f + f * (0.22449433f + f * 0.07944023f));
  const uint32_t bits = static_cast<uint32_t>(whole + 127) << 23;
  float scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return power * scale;
}

// A firefly: a pixel far brighter than every neighbour of its kind, whose value rests on samples
// that disagree (one path in a few found a small bright light through glass or gloss). The filter
// cannot remove it: its noise estimate lets it keep its own value, and its neighbours take a
// share of it, a bright blot. Such a pixel is brought down to its brightest neighbour. A pixel
// whose samples agree keeps any brightness: a small highlight is not noise.
constexpr float kFireflyRatio = 1.5f;            // brighter than this times its brightest neighbour
constexpr float kFireflyRelativeNoise = 0.25f;  // and its standard error above this share of it

void RejectFireflies(int w, int h, const std::vector<uint8_t>& surface, const std::vector<float>& variance,
                     std::vector<float>* light) {
  std::vector<std::pair<size_t, float>> lowered;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      const float lp = Luminance3(&(*light)[p * 3]);
      if (!(lp > 0) || !(std::sqrt(variance[p]) > kFireflyRelativeNoise * lp)) continue;
      float brightest = -1;
      for (int qy = std::max(0, y - 1); qy <= std::min(h - 1, y + 1); ++qy) {
        for (int qx = std::max(0, x - 1); qx <= std::min(w - 1, x + 1); ++qx) {
          const size_t q = size_t(qy) * w + qx;
          if (q == p || surface[q] != surface[p]) continue;
          brightest = std::max(brightest, Luminance3(&(*light)[q * 3]));
        }
      }
      if (brightest >= 0 && lp > kFireflyRatio * brightest) lowered.emplace_back(p, brightest / lp);
    }
  }
  // Lowered once the whole image is judged, so that no pixel is judged by a neighbour already lowered.
  for (const auto& [p, factor] : lowered) {
    for (int k = 0; k < 3; ++k) (*light)[p * 3 + k] *= factor;
  }
}

// A pixel of one sample has no estimate of its noise; without one the filter would leave it as
// it is, and a render stopped by its time limit after the first pass would not be denoised at
// all. Its noise is taken from the spread of the lighting over it and its neighbours of the same
// kind (each of them one sample too, as a pass gives every pixel the same count): an estimate of
// a single sample's variance, too large where the light itself changes, which the normals and
// the albedo then keep from blurring geometric edges.
void EstimateMissingVariance(int w, int h, const std::vector<uint8_t>& surface, const std::vector<float>& light,
                             std::vector<float>* variance) {
  std::vector<std::pair<size_t, float>> estimates;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t p = size_t(y) * w + x;
      if ((*variance)[p] >= 0) continue;
      float sum = 0, squares = 0;
      int n = 0;
      for (int qy = std::max(0, y - 1); qy <= std::min(h - 1, y + 1); ++qy) {
        for (int qx = std::max(0, x - 1); qx <= std::min(w - 1, x + 1); ++qx) {
          const size_t q = size_t(qy) * w + qx;
          if (surface[q] != surface[p]) continue;
          const float l = Luminance3(&light[q * 3]);
          sum += l;
          squares += l * l;
          ++n;
        }
      }
      const float mean = sum / n;
      estimates.emplace_back(p, n > 1 ? std::max(0.0f, (squares / n - mean * mean) * n / (n - 1)) : 0.0f);
    }
  }
  for (const auto& [p, estimate] : estimates) (*variance)[p] = estimate;
}

}  // namespace

int DenoiseReach(const DenoiseSettings& settings) {
  // Pass k reads 2^k pixels away, and its noise estimate one more.
  return (1 << settings.passes) - 1 + settings.passes;
}

void Denoise(DenoiseImage& image, const DenoiseSettings& settings) {
  const int w = image.width, h = image.height;
  const size_t count = size_t(w) * h;
  if (count == 0) return;
  std::vector<float> light(count * 3), variance(count);
  for (size_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) light[i * 3 + k] = image.color[i * 3 + k] / (image.albedo[i * 3 + k] + kAlbedoFloor);
    const float a = Luminance3(&image.albedo[i * 3]) + kAlbedoFloor;
    variance[i] = image.variance[i] < 0 ? -1.0f : image.variance[i] / (a * a);
  }
  // Per-pixel features the taps compare, worked out once rather than at every tap: the unit
  // normal (zero where the pixel shows no surface) and, each pass, the lighting's luminance.
  std::vector<float> unitNormal(count * 3, 0.0f);
  std::vector<uint8_t> surface(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const float* n = &image.normal[i * 3];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0)) continue;
    surface[i] = 1;
    for (int k = 0; k < 3; ++k) unitNormal[i * 3 + k] = n[k] / length;
  }
  EstimateMissingVariance(w, h, surface, light, &variance);
  RejectFireflies(w, h, surface, variance, &light);
  // exp2(-d / albedoSigma) folded into the one exp a tap takes.
  const float albedoRate = std::log(2.0f) / settings.albedoSigma;
  std::vector<float> nextLight(count * 3), nextVariance(count), luminance(count), localVariance(count);
  for (int pass = 0; pass < settings.passes; ++pass) {
    const int step = 1 << pass;
    for (size_t i = 0; i < count; ++i) luminance[i] = Luminance3(&light[i * 3]);
    // The noise a pixel is judged by is its 3 x 3 neighbourhood's (of the same kind: surface or
    // background): a pixel of two samples that happened to agree (both in shadow) estimates no
    // noise at all, refuses every neighbour, and would stay behind as a dark dot.
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t p = size_t(y) * w + x;
        float sum = 0;
        int n = 0;
        for (int qy = std::max(0, y - 1); qy <= std::min(h - 1, y + 1); ++qy) {
          for (int qx = std::max(0, x - 1); qx <= std::min(w - 1, x + 1); ++qx) {
            const size_t q = size_t(qy) * w + qx;
            if (surface[q] != surface[p]) continue;
            sum += variance[q];
            ++n;
          }
        }
        localVariance[p] = sum / n;
      }
    }
    // Each pixel reads the last pass and writes only its own: tiles on any thread give the same result.
    ForEachTile(w, h, settings.threads, [&](const Tile& tile, int) {
    for (int y = tile.y0; y < tile.y1; ++y) {
      for (int x = tile.x0; x < tile.x1; ++x) {
        const size_t p = size_t(y) * w + x;
        const float* np = &unitNormal[p * 3];
        const float* ap = &image.albedo[p * 3];
        const uint8_t surfaceP = surface[p];
        const float lp = luminance[p];
        // Without noise around it (the background, a lit patch that every sample agreed on) a pixel
        // refuses every neighbour of another colour: it keeps its own, and the taps need not be read.
        if (!(localVariance[p] > 0)) {
          for (int k = 0; k < 3; ++k) nextLight[p * 3 + k] = light[p * 3 + k];
          nextVariance[p] = variance[p];
          continue;
        }
        const float inverseSigma = 1.0f / (settings.colorSigma * std::sqrt(localVariance[p]) + 1e-6f);
        float sum[3] = {0, 0, 0};
        float weights = 0, varianceSum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          const int qy = y + dy * step;
          if (qy < 0 || qy >= h) continue;
          for (int dx = -1; dx <= 1; ++dx) {
            const int qx = x + dx * step;
            if (qx < 0 || qx >= w) continue;
            const size_t q = size_t(qy) * w + qx;
            if (surfaceP != surface[q]) continue;
            const float* aq = &image.albedo[q * 3];
            float weight = kKernel[dx + 1] * kKernel[dy + 1];
            if (surfaceP) {
              const float* nq = &unitNormal[q * 3];
              float power = std::max(0.0f, np[0] * nq[0] + np[1] * nq[1] + np[2] * nq[2]);
              for (int i = 0; i < settings.normalSquarings; ++i) power *= power;
              weight *= power;
              if (!(weight > 0)) continue;
            }
            const float albedoDifference = std::fabs(ap[0] - aq[0]) + std::fabs(ap[1] - aq[1]) + std::fabs(ap[2] - aq[2]);
            weight *= ExpNegative(albedoDifference * albedoRate + std::fabs(lp - luminance[q]) * inverseSigma);
            if (!(weight > 0)) continue;
            for (int k = 0; k < 3; ++k) sum[k] += weight * light[q * 3 + k];
            weights += weight;
            varianceSum += weight * weight * variance[q];
          }
        }
        // The centre weighs in with its own kernel weight unless its features are not numbers.
        if (!(weights > 0) || !std::isfinite(sum[0] + sum[1] + sum[2])) {
          for (int k = 0; k < 3; ++k) nextLight[p * 3 + k] = light[p * 3 + k];
          nextVariance[p] = variance[p];
          continue;
        }
        for (int k = 0; k < 3; ++k) nextLight[p * 3 + k] = sum[k] / weights;
        nextVariance[p] = varianceSum / (weights * weights);
      }
    }
    });
    light.swap(nextLight);
    variance.swap(nextVariance);
  }
  for (size_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) image.color[i * 3 + k] = light[i * 3 + k] * (image.albedo[i * 3 + k] + kAlbedoFloor);
  }
}
