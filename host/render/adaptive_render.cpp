// The path-traced image: regions (the view, or each cube face) sampled adaptively pass by pass,
// then denoised (a cube face reading its neighbours' pixels past its edges) and colour-mapped once.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include "host/render/path_parts.h"

namespace {

// Relative noise is measured against at least this much light (after exposure): below it, noise
// hides in the dark of an 8-bit picture, and dark pixels would otherwise never be done.
constexpr float kDarkFloor = 0.05f;

struct Accumulator {
  float sum[3] = {0, 0, 0};
  float luminanceSquares = 0;
  float albedo[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  int samples = 0;
  bool done = false;
};

struct Region {
  int x0, y0, width, height;
};

uint64_t PixelSeed(uint32_t seed, uint64_t pixel) { return MixBits(MixBits(pixel) ^ (uint64_t(seed) << 32 | seed)); }

void Accumulate(Color c, PathFeatures features, Accumulator& a) {
  // A sample that is not finite (a degenerate normal, a float overflow) would poison the pixel.
  if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b)) c = {};
  a.sum[0] += c.r;
  a.sum[1] += c.g;
  a.sum[2] += c.b;
  const float l = LuminanceOf(c);
  a.luminanceSquares += l * l;
  if (!std::isfinite(features.albedo.r + features.albedo.g + features.albedo.b)) features.albedo = {};
  if (!std::isfinite(features.normal.x + features.normal.y + features.normal.z)) features.normal = {};
  a.albedo[0] += features.albedo.r;
  a.albedo[1] += features.albedo.g;
  a.albedo[2] += features.albedo.b;
  a.normal[0] += features.normal.x;
  a.normal[1] += features.normal.y;
  a.normal[2] += features.normal.z;
  ++a.samples;
}

// Takes the pixel's samples up to target. Their camera rays leave one point in nearly one
// direction, so they are traced a packet at a time, the paths then followed one by one.
void AddSamples(const EmbreeScene& embree, const SceneData& data, const ImageCamera& camera,
                const PathSettings& settings, const RenderOptions& options, int x, int y, uint64_t pixel, int target,
                Accumulator& a, RayCounts* counts) {
  const uint64_t seed = PixelSeed(options.seed, pixel);
  while (a.samples < target) {
    const int count = std::min(kRayPacket, target - a.samples);
    std::optional<PixelSequence> sequences[kRayPacket];
    Ray rays[kRayPacket];
    for (int i = 0; i < count; ++i) {
      sequences[i].emplace(seed, static_cast<uint32_t>(a.samples + i));
      const Point2 at = FilterPosition(x, y, sequences[i]->Next2D(), options.filterSize);
      rays[i] = CameraRay(camera, at.x, at.y);
    }
    Hit hits[kRayPacket];
    IntersectPacket(embree, rays, count, hits);
    for (int i = 0; i < count; ++i) {
      PathFeatures features;
      const Color c = TracePath(embree, data, settings, rays[i], *sequences[i], counts, &features, &hits[i]);
      Accumulate(c, features, a);
    }
  }
}

// The variance of the pixel's mean luminance.
float MeanVariance(const Accumulator& a) {
  if (a.samples < 2) return 0;
  const float n = static_cast<float>(a.samples);
  const float mean = LuminanceOf({a.sum[0] / n, a.sum[1] / n, a.sum[2] / n});
  const float variance = std::max(0.0f, (a.luminanceSquares / n - mean * mean) * n / (n - 1));
  return variance / n;
}

// The pixel's noise as the picture shows it: the standard error of its mean luminance over the
// mean, after exposure, divided by the gamma (a display value L^(1/gamma) changes by 1/gamma of
// the light's relative change). Judged on the light alone, a gamma of 2.2 would ask for five
// times the samples the picture needs. A pixel of fewer than two samples has no estimate yet.
float RelativeError(const Accumulator& a, float scale, float gamma) {
  if (a.samples < 2) return std::numeric_limits<float>::infinity();
  const float n = static_cast<float>(a.samples);
  const float mean = LuminanceOf({a.sum[0] / n, a.sum[1] / n, a.sum[2] / n}) * scale;
  return std::sqrt(MeanVariance(a)) * scale / std::max(mean, kDarkFloor) / std::max(1.0f, gamma);
}

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Shared by the regions of one image: the progress reported so far.
struct ImageProgress {
  ImageProgress(const RenderOptions& renderOptions, int regionCount, int passCount)
      : options(renderOptions), regions(regionCount), passes(passCount) {}

  const RenderOptions& options;
  int regions;
  int passes;
  std::mutex lock;
  float reported = -1;

  void Report(int region, float regionShare) {
    if (!options.progress) return;
    const float share = (region + regionShare) / regions;
    std::lock_guard<std::mutex> hold(lock);
    if (share >= reported + 0.01f) {
      reported = share;
      options.progress(share);
    }
  }
};

// A region's sums while it is sampled, kept from one region to the next: a cube face of 1024 needs
// 50 MB of them, and memory freshly taken from the system costs a page fault every 4 KiB.
struct RegionScratch {
  std::vector<Accumulator> pixels;
  // Each pixel's relative error after the last pass; a pixel already done keeps its last one.
  std::vector<float> errors;
};

// Samples one region (the view, or a cube face) adaptively, pass by pass, and fills *frame with
// its mean colour, noise and features for the denoiser. Adds its samples to *totalSamples.
void SampleRegion(const EmbreeScene& embree, const SceneData& data, const ImageCamera& camera,
                  const RenderOptions& options, float scale, float gamma, const Region& region, int index,
                  double deadline, ImageProgress& progress, std::vector<RayCounts>* counts, uint64_t* totalSamples,
                  RegionScratch* scratch, DenoiseImage* frame) {
  PathSettings settings;
  settings.maxDepth = options.maxDepth;
  const int minSamples = std::max(1, options.minSamples);
  const int maxSamples = std::max(minSamples, options.maxSamples);
  const bool limited = options.timeLimit > 0;
  std::vector<Accumulator>& pixels = scratch->pixels;
  pixels.assign(size_t(region.width) * region.height, Accumulator{});
  std::vector<float>& errors = scratch->errors;
  errors.assign(pixels.size(), 0.0f);
  int target = minSamples;
  for (int pass = 0; pass < progress.passes; ++pass, target = std::min(maxSamples, target * 2)) {
    if (pass > 0 && limited && ProcessSeconds() >= deadline) break;
    const int tilesAcross = (region.width + 31) / 32, tilesDown = (region.height + 31) / 32;
    const int tiles = tilesAcross * tilesDown;
    std::atomic<int> tilesDone{0};
    ForEachTile(region.width, region.height, options.threads, [&](const Tile& tile, int thread) {
      // Once a pass has begun on every pixel, a time limit stops only whole later passes: a
      // tile left out here keeps its earlier samples.
      if (pass > 0 && limited && ProcessSeconds() >= deadline) return;
      RayCounts mine;
      for (int y = tile.y0; y < tile.y1; ++y) {
        for (int x = tile.x0; x < tile.x1; ++x) {
          Accumulator& a = pixels[size_t(y) * region.width + x];
          if (a.done) continue;
          const int ix = region.x0 + x, iy = region.y0 + y;
          const uint64_t pixel = uint64_t(iy) * camera.width + ix;
          AddSamples(embree, data, camera, settings, options, ix, iy, pixel, target, a, &mine);
          // A pixel at the most samples is done whatever its noise: its error is never read.
          if (a.samples < maxSamples) errors[size_t(y) * region.width + x] = RelativeError(a, scale, gamma);
        }
      }
      RayCounts& total = (*counts)[thread];
      total.camera += mine.camera;
      total.shadow += mine.shadow;
      total.surfaces += mine.surfaces;
      total.lit += mine.lit;
      const int done = ++tilesDone;
      progress.Report(index, (pass + float(done) / tiles) / progress.passes);
    });
    // A pixel is done when its neighbourhood is: a few samples that happen to agree (every
    // one in shadow, say) would otherwise stop a pixel early at a value its neighbours leave
    // behind, a dark or bright dot. The neighbourhood's error is the root mean square of its
    // pixels' estimates, not the worst of them: each estimate from a few samples is itself
    // noisy, and the worst of nine stays above any threshold long after the picture is clean.
    // Decided after the whole pass, so the threads do not matter.
    bool active = false;
    // The last pass leaves every pixel at the most samples: nothing is left to judge.
    if (target >= maxSamples) break;
    for (int y = 0; y < region.height; ++y) {
      for (int x = 0; x < region.width; ++x) {
        Accumulator& a = pixels[size_t(y) * region.width + x];
        if (a.done) continue;
        float squares = 0;
        int neighbours = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int qx = x + dx, qy = y + dy;
            if (qx < 0 || qy < 0 || qx >= region.width || qy >= region.height) continue;
            const float e = errors[size_t(qy) * region.width + qx];
            squares += e * e;
            ++neighbours;
          }
        }
        a.done = a.samples >= maxSamples || std::sqrt(squares / neighbours) <= options.noiseThreshold;
        active = active || !a.done;
      }
    }
    if (!active) break;
  }

  frame->width = region.width;
  frame->height = region.height;
  const size_t count = pixels.size();
  // Every value is written below: resized, not cleared.
  frame->color.resize(count * 3);
  frame->albedo.resize(count * 3);
  frame->normal.resize(count * 3);
  frame->variance.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const Accumulator& a = pixels[i];
    *totalSamples += static_cast<uint64_t>(a.samples);
    const float inverse = a.samples > 0 ? 1.0f / a.samples : 0.0f;
    for (int k = 0; k < 3; ++k) {
      frame->color[i * 3 + k] = a.sum[k] * inverse;
      frame->albedo[i * 3 + k] = a.albedo[k] * inverse;
      frame->normal[i * 3 + k] = a.normal[k] * inverse;
    }
    frame->variance[i] = a.samples >= 2 ? MeanVariance(a) : -1.0f;
  }
}

// Writes a frame's colours (or its part from (fromX, fromY) on, region's size) into the image.
void MapRegion(const DenoiseImage& frame, int fromX, int fromY, const Region& region, float scale,
               RenderImage* image) {
  for (int y = 0; y < region.height; ++y) {
    for (int x = 0; x < region.width; ++x) {
      const float* c = &frame.color[(size_t(fromY + y) * frame.width + fromX + x) * 3];
      MapColor({c[0] * scale, c[1] * scale, c[2] * scale}, image->gamma,
               &image->rgb[(size_t(region.y0 + y) * image->width + region.x0 + x) * 3]);
    }
  }
}

}  // namespace

void PathTraceImage(const EmbreeScene& embree, const SceneData& data, const ImageCamera& camera,
                    const RenderOptions& options, float scale, RenderImage* image, std::vector<RayCounts>* counts,
                    RenderStats* stats) {
  std::vector<Region> regions;
  const bool cube = camera.cameraType == kCameraCubeMap;
  if (cube) {
    for (int face = 0; face < camera.width / camera.height; ++face) {
      regions.push_back({face * camera.height, 0, camera.height, camera.height});
    }
  } else {
    regions.push_back({0, 0, camera.width, camera.height});
  }
  const int minSamples = std::max(1, options.minSamples);
  const int maxSamples = std::max(minSamples, options.maxSamples);
  ImageProgress progress(options, static_cast<int>(regions.size()), 1);
  for (int n = minSamples; n < maxSamples; n *= 2) ++progress.passes;
  const double start = ProcessSeconds();
  // The same settings for every face and both eyes: a face filtered differently would show at
  // its edges.
  DenoiseSettings denoise;
  denoise.threads = options.threads;
  uint64_t totalSamples = 0;

  // A cube's faces are denoised once all six of an eye are sampled, each reading its neighbours'
  // pixels past its edges; the view is one region. That keeps an eye's six frames at once (40
  // bytes a pixel: 240 MB for faces of 1024).
  const size_t group = cube ? 6 : 1;
  RegionScratch scratch;
  // Kept from one group to the next, as the scratch is.
  std::vector<DenoiseImage> frames(std::min(group, regions.size()));
  for (size_t first = 0; first < regions.size(); first += group) {
    const size_t inGroup = std::min(group, regions.size() - first);
    for (size_t r = first; r < first + inGroup; ++r) {
      // The time left is shared evenly among the regions still to render.
      const double deadline = options.timeLimit > 0 ? ProcessSeconds() + (options.timeLimit - (ProcessSeconds() - start)) /
                                                                            double(regions.size() - r)
                                                    : 0;
      SampleRegion(embree, data, camera, options, scale, image->gamma, regions[r], static_cast<int>(r), deadline,
                   progress, counts, &totalSamples, &scratch, &frames[r - first]);
    }
    for (size_t f = 0; f < inGroup; ++f) {
      const Region& region = regions[first + f];
      if (!options.denoise) {
        MapRegion(frames[f], 0, 0, region, scale, image);
      } else if (cube) {
        const int margin = DenoiseReach(denoise);
        DenoiseImage grown = WithCubeMargins(frames.data(), static_cast<int>(f), margin);
        Denoise(grown, denoise);
        MapRegion(grown, margin, margin, region, scale, image);
      } else {
        Denoise(frames[f], denoise);
        MapRegion(frames[f], 0, 0, region, scale, image);
      }
    }
  }
  if (options.progress) options.progress(1.0f);
  stats->samplesPerPixel = double(totalSamples) / (double(camera.width) * camera.height);
}

Color PathTraceSample(const EmbreeScene& embree, const SceneData& data, const ImageCamera& camera,
                      const RenderOptions& options, float x, float y, uint64_t pixel, uint32_t index,
                      RayCounts* counts, bool* hitSurface) {
  PathSettings settings;
  settings.maxDepth = options.maxDepth;
  PixelSequence seq(PixelSeed(options.seed ^ 0xA5A5A5A5u, pixel), index);
  PathFeatures features;
  const Color c = TracePath(embree, data, settings, CameraRay(camera, x, y), seq, counts, &features);
  *hitSurface = features.surface;
  return c;
}
