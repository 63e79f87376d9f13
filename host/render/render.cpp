// A render from start to end: check the settings, gather the scene, build Embree's structure,
// then trace the image tile by tile on every core.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/text.h"
#include "host/render/path_parts.h"
#include "host/render/render_parts.h"
#include "host/render/render_probe.h"
#include "sdk/host.h"
#include "sdk/log.h"

namespace {

// Tiles of this size keep two threads busy to the end of a small image and stay in cache.
constexpr int kTileSize = 32;
// Pixel buffers past this many bytes are refused, as the host's bitmaps refuse them.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 31;

// Seconds on the steady clock, which only moves forward, so a change of the system clock during a
// render cannot make a timing negative or too long.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds of the whole process: on a shared machine a thread may get less than a core.
double ProcessCpuSeconds() {
  // CLOCK_PROCESS_CPUTIME_ID sums the CPU time of every thread of the process. Set beside the wall
  // seconds, it shows how many cores actually worked during the trace.
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Why the options cannot be rendered, or empty.
std::string OptionsFault(const RenderOptions& options, const RenderView& view) {
  // Rules are checked in this order and only the first that fails is reported, so the camera type
  // is named before any size rule runs.
  if (options.cameraType != kCameraStandard && options.cameraType != kCameraCubeMap) {
    return "unknown camera type " + std::to_string(options.cameraType) + " (0: the view, 10: a cube map)";
  }
  // Both the asked size and the size ImageSize derives from the options must be positive, since
  // the traced image need not have the asked dimensions.
  int width = 0, height = 0;
  ImageSize(options, &width, &height);
  if (options.width <= 0 || options.height <= 0 || width <= 0 || height <= 0) {
    return "the render size " + std::to_string(options.width) + " x " + std::to_string(options.height) + " is empty";
  }
  // Multiplied in 64 bits so large sizes cannot overflow an int: 30000 x 30000 x 3 = 2,700,000,000
  // bytes, above 2^31 = 2,147,483,648, so it is refused.
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * 3;
  if (bytes > kMaxImageBytes) {
    return "a " + std::to_string(width) + " x " + std::to_string(height) + " image needs " + std::to_string(bytes) +
           " bytes, more than 2^31";
  }
  if (options.samplesPerPixel < 1) return "samples per pixel must be 1 or more";
  // Written as !(a && b) so a NaN also fails, because every comparison with NaN is false.
  if (!(options.filterSize > 0 && options.filterSize < 64)) return "the filter size must be above 0 and below 64";
  if (!(options.colorMappingGamma > 0 && options.colorMappingGamma < 100)) {
    return "the colour mapping gamma must be above 0 and below 100";
  }
  // The field of view is in radians, and 3.14159 is just under pi, i.e. 180 degrees. Only the
  // standard camera is checked.
  if (options.cameraType == kCameraStandard && !(view.fov > 0 && view.fov < 3.14159f)) {
    return "the view's field of view must be above 0 and below 180 degrees";
  }
  if (options.stereo.enabled && !std::isfinite(options.stereo.eyeDistance)) return "the eye distance is not a number";
  // The depth, sample, noise and time rules are only enforced when gi is set; with gi off these
  // fields go unchecked.
  if (options.gi) {
    if (options.maxDepth < 1 || options.maxDepth > 1000) return "the maximum depth must lie between 1 and 1000";
    if (options.minSamples < 1 || options.maxSamples < options.minSamples || options.maxSamples > 65536) {
      return "the samples must be 1 or more, the maximum at least the minimum and at most 65536";
    }
    // The upper bound of 1e9 rejects infinity, and the !( ) form rejects NaN.
    if (!(options.noiseThreshold >= 0 && options.noiseThreshold < 1e9f)) return "the noise threshold must be 0 or more";
    if (!(options.timeLimit >= 0 && options.timeLimit < 1e9f)) return "the time limit must be 0 (none) or more seconds";
  }
  return {};
}

// A positive request is used as given. hardware_concurrency may return 0 when the core count is
// unknown, and then one thread is used.
int ThreadCount(int asked) {
  if (asked > 0) return asked;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// The scene ready to trace: its records and Embree's structure.
struct PreparedScene {
  SceneData data;
  EmbreeScene embree;
};

// On failure the last listener line is the "Render failed: ..." message, which TraceCameraRays and
// TraceSecondaryRays read through back().
bool Prepare(Interface& host, const RenderView& view, const RenderOptions& options, PreparedScene* prepared,
             RenderResult* result) {
  const std::string fault = OptionsFault(options, view);
  if (!fault.empty()) {
    result->listener.push_back("Render failed: " + fault);
    return false;
  }
  // The build timer starts after the options check, so buildSeconds covers the gather, the texture
  // preparation and the Embree build.
  const auto start = std::chrono::steady_clock::now();
  prepared->data = GatherScene(host, view, options.colorMappingGamma);
  prepared->data.pathTraced = options.gi;
  if (options.gi) {
    // Coarse textures are prepared only for path tracing, using the gathered scene's toLinear
    // conversion.
    for (TextureImage& texture : prepared->data.textures) PrepareCoarseTexture(&texture, prepared->data.toLinear);
  }
  // Overwrites, not appends: result starts from the gather's own listener lines, and a build error
  // is pushed after them.
  result->listener = prepared->data.listener;
  std::string error;
  if (!BuildEmbreeScene(prepared->data, &prepared->embree, &error)) {
    result->listener.push_back("Render failed: " + error);
    return false;
  }
  // Triangles are index count / 3. meshBytes adds up the sizes of the mesh arrays only, not
  // Embree's own memory.
  for (const TriangleMesh& mesh : prepared->data.meshes) {
    result->stats.triangles += static_cast<int>(mesh.indices.size() / 3);
    result->stats.meshBytes += mesh.vertices.size() * sizeof(Point3) + mesh.indices.size() * sizeof(uint32_t) +
                               mesh.normals.size() * sizeof(Point3) + mesh.uvs.size() * sizeof(Point2) +
                               mesh.materials.size() * sizeof(uint32_t);
  }
  result->stats.buildSeconds = SecondsSince(start);
  return true;
}

}  // namespace

// Cuts the image into 32-pixel squares numbered row by row, clipping the edge tiles. For 100 x 70
// that gives across 4, down 3 and 12 tiles, and the last column spans x 96..100. It uses
// min(threads, tiles) threads, at least 1, and returns that count. The work callback gets a thread
// index in [0, used), so callers' per-thread arrays sized by ThreadCount(threads) are always large
// enough.
int ForEachTile(int width, int height, int threads, const std::function<void(const Tile&, int thread)>& work) {
  const int across = (width + kTileSize - 1) / kTileSize;
  const int down = (height + kTileSize - 1) / kTileSize;
  const int tiles = across * down;
  const int used = std::max(1, std::min(ThreadCount(threads), tiles));
  // Each post-increment hands out one tile index exactly once, in no fixed order across threads,
  // so the work for one tile must write only its own pixels.
  std::atomic<int> next{0};
  auto run = [&](int thread) {
    for (int i = next++; i < tiles; i = next++) {
      const int tx = i % across, ty = i / across;
      const Tile tile{tx * kTileSize, ty * kTileSize, std::min(width, (tx + 1) * kTileSize),
                      std::min(height, (ty + 1) * kTileSize)};
      work(tile, thread);
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < used; ++t) helpers.emplace_back(run, t);
  // The calling thread works as thread 0, so used counts it. An empty image gives 0 tiles, one
  // thread, and no work calls.
  run(0);
  for (std::thread& helper : helpers) helper.join();
  return used;
}

namespace {

// Middle grey: where the automatic exposure puts the log-average luminance.
constexpr double kMiddleGrey = 0.18;
// The automatic exposure stays within these stops: a scene that no light reaches stays black.
constexpr double kMaxAutoStops = 24;

double Luminance(Color c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// The automatic exposure in stops: the log-average luminance of the lit pixels that show a
// surface (of every lit pixel when none does) brought to middle grey. Measured on a preview of an eighth of the size
// (at least 16 rows, at most full size), one ray a pixel through its centre.
float AutoExposureStops(const PreparedScene& prepared, const RenderView& view, const RenderOptions& options) {
  RenderOptions preview = options;
  // The divisor comes from the height. At 1080 rows, 1080/16 = 67 is clamped to 8, giving a 240 x
  // 135 preview. At 100 rows the divisor is 6, giving 16 rows. At 10 rows 0 is clamped to 1, which
  // is full size.
  const int divisor = std::clamp(options.height / 16, 1, 8);
  preview.width = std::max(1, options.width / divisor);
  preview.height = std::max(1, options.height / divisor);
  const ImageCamera camera = MakeImageCamera(view, preview);
  const size_t pixels = size_t(camera.width) * camera.height;
  std::vector<double> logs(pixels, 0);
  std::vector<uint8_t> onSurface(pixels, 0);
  // Each pixel writes only its own slots in logs and onSurface, so the threads share no sums.
  ForEachTile(camera.width, camera.height, options.threads, [&](const Tile& tile, int) {
    RayCounts ignored;
    for (int y = tile.y0; y < tile.y1; ++y) {
      for (int x = tile.x0; x < tile.x1; ++x) {
        // The pixel index doubles as the random seed, so the preview is the same from run to run.
        const uint64_t pixel = uint64_t(y) * camera.width + x;
        bool hit = false;
        Color c;
        if (options.gi) {
          // A few paths a pixel: the log-average needs the light that bounces, not its noise.
          constexpr int kPreviewPaths = 4;
          for (int s = 0; s < kPreviewPaths; ++s) {
            bool surface = false;
            const Color one = PathTraceSample(prepared.embree, prepared.data, camera, options, x + 0.5f, y + 0.5f,
                                              pixel, static_cast<uint32_t>(s), &ignored, &surface);
            c = {c.r + one.r / kPreviewPaths, c.g + one.g / kPreviewPaths, c.b + one.b / kPreviewPaths};
            // A pixel counts as showing a surface if any of its paths hit one.
            hit = hit || surface;
          }
        } else {
          c = Radiance(prepared.embree, prepared.data, CameraRay(camera, x + 0.5f, y + 0.5f), pixel, &ignored, &hit);
        }
        const double luminance = Luminance(c);
        // Black pixels (surfaces in shadow, an empty background) say nothing of the light's
        // strength: counted, they would make the exposure depend on it.
        logs[pixel] = luminance > 0 && std::isfinite(luminance) ? std::log(luminance) : 0;
        // Code 2 means lit and on a surface, 1 means lit background, 0 means black or not finite.
        // Only codes 1 and 2 enter the average.
        onSurface[pixel] = luminance > 0 && std::isfinite(luminance) ? (hit ? 2 : 1) : 0;
      }
    }
  });
  // Summed in pixel order, so the exposure does not depend on the threads.
  double surfaceSum = 0, allSum = 0;
  size_t surfaceCount = 0, allCount = 0;
  for (size_t i = 0; i < pixels; ++i) {
    if (onSurface[i] == 0) continue;
    allSum += logs[i];
    ++allCount;
    if (onSurface[i] == 2) {
      surfaceSum += logs[i];
      ++surfaceCount;
    }
  }
  // Nothing lit at all: no exposure brings out what is not there.
  if (allCount == 0) return 0;
  // Surface pixels are preferred, so a bright background cannot pull the exposure. The mean of
  // logs is the log of the geometric mean.
  const double meanLog = surfaceCount > 0 ? surfaceSum / surfaceCount : allSum / allCount;
  // Worked example: a geometric mean of 0.045 gives (ln 0.18 - ln 0.045) / ln 2 = ln 4 / ln 2 = +2
  // stops.
  const double stops = (std::log(kMiddleGrey) - meanLog) / std::log(2.0);
  return static_cast<float>(std::clamp(stops, -kMaxAutoStops, kMaxAutoStops));
}

// True when every face of the strip holds one colour throughout.
bool EveryFaceFlat(const RenderImage& image) {
  // Faces are height-sized squares laid side by side. Each pixel of a face is compared with that
  // face's top-left pixel. Columns past the last whole face are ignored, and a strip narrower than
  // its height has no faces, so it returns true.
  const int size = image.height;
  if (size <= 0) return false;
  for (int face = 0; face < image.width / size; ++face) {
    const uint8_t* first = &image.rgb[size_t(face) * size * 3];
    for (int y = 0; y < size; ++y) {
      const uint8_t* row = &image.rgb[(size_t(y) * image.width + size_t(face) * size) * 3];
      for (int x = 0; x < size * 3; x += 3) {
        if (row[x] != first[0] || row[x + 1] != first[1] || row[x + 2] != first[2]) return false;
      }
    }
  }
  return true;
}

// Each warning goes both to the listener lines and to the host's log at warning level.
void Warn(Interface& host, RenderResult* result, const std::string& line) {
  result->listener.push_back(line);
  host.Log()->LogEntry(SYSLOG_WARN, Utf8ToWide(line));
}

}  // namespace

RenderResult RenderScene(Interface& host, const RenderView& view, const RenderOptions& options) {
  RenderResult result;
  PreparedScene prepared;
  if (!Prepare(host, view, options, &prepared, &result)) return result;

  const ImageCamera camera = MakeImageCamera(view, options);
  RenderImage image;
  image.width = camera.width;
  image.height = camera.height;
  // The gamma is recorded so WriteRenderPng can convert the bytes from this gamma to the file
  // output gamma.
  image.gamma = options.colorMappingGamma;
  image.rgb.assign(size_t(image.width) * image.height * 3, 0);
  const int spp = options.samplesPerPixel;
  // Sized by ThreadCount, which is never below the thread count ForEachTile uses, so
  // counts[thread] stays in range.
  std::vector<RayCounts> counts(static_cast<size_t>(ThreadCount(options.threads)));
  // Automatic exposure runs on the already prepared scene. The stops become a linear factor: +2
  // stops gives scale 4.
  const float stops = options.autoExposure ? AutoExposureStops(prepared, view, options) : options.exposure;
  result.stats.exposure = stops;
  const float scale = std::exp2(stops);

  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  if (options.gi) {
    PathTraceImage(prepared.embree, prepared.data, camera, options, scale, &image, &counts, &result.stats);
    // Recomputed with ForEachTile's own formula, so it must change if the tile size or that
    // formula changes.
    result.stats.threads = std::max(1, std::min(ThreadCount(options.threads), ((image.width + kTileSize - 1) / kTileSize) *
                                                                               ((image.height + kTileSize - 1) / kTileSize)));
  } else {
  result.stats.threads = ForEachTile(image.width, image.height, options.threads, [&](const Tile& tile, int thread) {
    // Counted on the stack and added once a tile: threads' counters side by side in one cache
    // line would make every ray of one thread stall the other.
    RayCounts mine;
    for (int y = tile.y0; y < tile.y1; ++y) {
      for (int x = tile.x0; x < tile.x1; ++x) {
        const uint64_t pixel = uint64_t(y) * image.width + x;
        Color sum;
        for (int s = 0; s < spp; ++s) {
          const Point2 at = FilterPosition(x, y, PixelSample(pixel, s, spp), options.filterSize);
          // Gives each sample a seed distinct across the whole image: pixel 10 at 4 samples gets
          // seeds 40 to 43.
          const uint64_t seed = pixel * uint64_t(spp) + uint64_t(s);
          const Color c = Radiance(prepared.embree, prepared.data, CameraRay(camera, at.x, at.y), seed, &mine);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
        }
        // Dividing by spp averages the samples and applies the exposure in one multiply.
        const float share = scale / spp;
        MapColor({sum.r * share, sum.g * share, sum.b * share}, image.gamma, &image.rgb[pixel * 3]);
      }
    }
    // Counters are merged into this thread's slot only, and ForEachTile never runs two tiles on
    // the same thread index at once.
    counts[thread].camera += mine.camera;
    counts[thread].shadow += mine.shadow;
    counts[thread].surfaces += mine.surfaces;
    counts[thread].lit += mine.lit;
  });
    result.stats.samplesPerPixel = spp;
  }
  result.stats.traceSeconds = SecondsSince(start);
  result.stats.traceCpuSeconds = ProcessCpuSeconds() - cpuStart;
  for (const RayCounts& c : counts) {
    result.stats.cameraRays += c.camera;
    result.stats.shadowRays += c.shadow;
    result.stats.surfaces += c.surfaces;
    result.stats.litSurfaces += c.lit;
  }
  // The summary counts lights from the gathered scene, whether or not any of them reached a
  // surface.
  std::string summary = "Render: " + std::to_string(image.width) + " x " + std::to_string(image.height) + ", " +
                        std::to_string(result.stats.triangles) + " triangles, " +
                        std::to_string(prepared.data.lights.size()) + " lights";
  if (options.gi) {
    char samplesText[64];
    std::snprintf(samplesText, sizeof samplesText, ", path traced at %.1f samples a pixel", result.stats.samplesPerPixel);
    summary += samplesText;
  }
  if (options.autoExposure) {
    char stopsText[32];
    std::snprintf(stopsText, sizeof stopsText, "%+.1f", stops);
    summary += ", automatic exposure " + std::string(stopsText) + " stops";
  }
  result.listener.push_back(summary);
  // Fires only when surfaces were hit yet none was lit. An image that hits no surface at all gives
  // no warning.
  if (result.stats.surfaces > 0 && result.stats.litSurfaces == 0) {
    Warn(host, &result,
         "Render: no light reached any surface (lights off, dark, turned away or not drawn): the picture is "
         "black but for the background");
  }
  // Checked on the mapped bytes, so faces that differ only below 8-bit precision still count as
  // flat.
  if (camera.cameraType == kCameraCubeMap && EveryFaceFlat(image)) {
    Warn(host, &result, "Render: every face of the cube strip is one flat colour: it shows nothing of the scene");
  }
  result.image = std::move(image);
  result.ok = true;
  return result;
}

// Traces the same camera rays and filter positions as the plain render, but only intersects them
// and counts hits. Its timing is of Embree's camera-ray queries alone.
CameraRayProbe TraceCameraRays(Interface& host, const RenderView& view, const RenderOptions& options) {
  CameraRayProbe probe;
  RenderResult prepare;
  PreparedScene prepared;
  if (!Prepare(host, view, options, &prepared, &prepare)) {
    // Takes Prepare's last listener line, its failure message, as the error.
    probe.error = prepare.listener.empty() ? "cannot prepare" : prepare.listener.back();
    return probe;
  }
  const ImageCamera camera = MakeImageCamera(view, options);
  const int spp = options.samplesPerPixel;
  std::vector<uint64_t> hits(static_cast<size_t>(ThreadCount(options.threads)), 0);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  probe.threads = ForEachTile(camera.width, camera.height, options.threads, [&](const Tile& tile, int thread) {
    uint64_t found = 0;
    for (int y = tile.y0; y < tile.y1; ++y) {
      for (int x = tile.x0; x < tile.x1; ++x) {
        const uint64_t pixel = uint64_t(y) * camera.width + x;
        for (int s = 0; s < spp; ++s) {
          const Point2 at = FilterPosition(x, y, PixelSample(pixel, s, spp), options.filterSize);
          found += Intersect(prepared.embree, CameraRay(camera, at.x, at.y)).found ? 1 : 0;
        }
      }
    }
    hits[thread] += found;
  });
  probe.seconds = SecondsSince(start);
  probe.cpuSeconds = ProcessCpuSeconds() - cpuStart;
  // Computed, not counted: every pixel traces spp rays.
  probe.rays = uint64_t(camera.width) * camera.height * spp;
  for (uint64_t h : hits) probe.hits += h;
  probe.ok = true;
  return probe;
}

// Builds one bounce ray for each pixel whose centre ray hits, on one thread and untimed. Only the
// intersection of those bounces is timed.
CameraRayProbe TraceSecondaryRays(Interface& host, const RenderView& view, const RenderOptions& options) {
  CameraRayProbe probe;
  RenderResult prepare;
  PreparedScene prepared;
  if (!Prepare(host, view, options, &prepared, &prepare)) {
    probe.error = prepare.listener.empty() ? "cannot prepare" : prepare.listener.back();
    return probe;
  }
  const ImageCamera camera = MakeImageCamera(view, options);
  std::vector<Ray> rays;
  rays.reserve(size_t(camera.width) * camera.height);
  for (int y = 0; y < camera.height; ++y) {
    for (int x = 0; x < camera.width; ++x) {
      const uint64_t pixel = uint64_t(y) * camera.width + x;
      const Ray first = CameraRay(camera, x + 0.5f, y + 0.5f);
      const Hit hit = Intersect(prepared.embree, first);
      if (!hit.found) continue;
      Point3 n = Normalize(hit.geometricNormal);
      // The normal is turned toward the side the camera ray came from, so the bounce leaves the
      // visible side of the surface.
      if (DotProd(n, first.direction) > 0) n = -n;
      PixelSequence seq(MixBits(pixel), 0);
      const Point2 u = seq.Next2D();
      // A radius of sqrt(u.x) and a height of sqrt(1 - u.x) give cosine-weighted directions over
      // the hemisphere around n.
      const float r = std::sqrt(u.x), phi = 6.2831853f * u.y;
      const Frame frame(n);
      Ray bounce;
      const Point3 p = first.origin + Scale3(first.direction, hit.t);
      // The origin is pushed off the surface, scaled by the largest coordinate and at least 1e-3,
      // so the bounce does not hit its own triangle. At x = 500 the offset is 0.5.
      bounce.origin = p + Scale3(n, 1e-3f * std::max({1.0f, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}));
      bounce.direction = frame.ToWorld({r * std::cos(phi), r * std::sin(phi), std::sqrt(std::max(0.0f, 1 - u.x))});
      rays.push_back(bounce);
    }
  }
  std::vector<uint64_t> hits(static_cast<size_t>(ThreadCount(options.threads)), 0);
  // Rows of the list as tiles: ForEachTile hands them out to the threads.
  constexpr int kRow = 1024;
  // The ray list is laid out as rows of 1024. For 2500 rays that makes 3 rows, and indices from
  // 2500 up are skipped at the check below. An empty list still passes one row, all of it skipped.
  const int rows = static_cast<int>((rays.size() + kRow - 1) / kRow);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  probe.threads = ForEachTile(kRow, std::max(1, rows), options.threads, [&](const Tile& tile, int thread) {
    uint64_t found = 0;
    for (int y = tile.y0; y < tile.y1; ++y) {
      for (int x = tile.x0; x < tile.x1; ++x) {
        const size_t i = size_t(y) * kRow + x;
        if (i < rays.size()) found += Intersect(prepared.embree, rays[i]).found ? 1 : 0;
      }
    }
    hits[thread] += found;
  });
  probe.seconds = SecondsSince(start);
  probe.cpuSeconds = ProcessCpuSeconds() - cpuStart;
  // This counts bounce rays, one per pixel whose centre ray hit, not one per pixel.
  probe.rays = rays.size();
  for (uint64_t h : hits) probe.hits += h;
  probe.ok = true;
  return probe;
}
