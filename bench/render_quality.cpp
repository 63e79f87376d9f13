// render_quality [SCALE]: the path tracer's quality and speed, printed beside what it is measured
// against in the same run.
//   (a) the furnace: a closed diffuse box of albedo 0.8 glowing 0.05, whose radiance converges to
//       0.05 / (1 - 0.8); the mean error of the picture at 64 samples a pixel;
//   (b) equal time: the example room's stereo strip at face size 512, rendered for T = 5, 10 and
//       20 s (times SCALE), denoised and raw, against a reference of the same renderer run 32 times
//       as long as the longest T; the relative root-mean-square error and the samples a pixel;
//   (c) rays per CPU second of the path-traced room against bare rtcIntersect1 on the same kind
//       of rays (first-bounce, incoherent): `ratio: R`;
//   (d) two threads over one on the path-traced room at fixed samples;
// and the time to a stereo strip of face size 1024 at the default settings. SCALE (default 1)
// shortens (b) and the strip to face size 1024 * SCALE when below 1, for a quick look.
//
// render_quality --rate: (c) alone.
// render_quality --threads: (d) alone.
// render_quality --default FACE: only the stereo strip of face size FACE at the default settings.
// render_quality --strip FACE: only (c)'s path-traced render, once, at face size FACE, with a
// hash of its bytes: small enough for callgrind, whose instruction counts noise does not move,
// and the hash tells whether a change to the tracer left the picture as it was.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/scene_file/scene_file.h"
#include "base/text.h"
#include "host/render/render.h"
#include "host/render/render_probe.h"
#include "host/scene/scene_builder.h"
#include "sdk/host.h"
#include "sdk/light.h"

namespace {

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The panorama's cube camera: the view levelled, its up the world's Z.
RenderView Levelled(const RenderView& view) {
  const Point3 z = view.viewToWorld.GetRow(2);
  const Point3 back = Normalize({z.x, z.y, 0});
  const Point3 up{0, 0, 1};
  RenderView levelled = view;
  levelled.viewToWorld = MakeMatrix(CrossProd(up, back), up, back, view.viewToWorld.GetRow(3));
  return levelled;
}

RenderOptions Strip(int face) {
  RenderOptions options;
  options.cameraType = kCameraCubeMap;
  options.height = face;
  options.stereo.enabled = true;
  options.stereo.eyeDistance = 6.5f;
  return options;
}

bool Render(Interface& host, const RenderView& view, const RenderOptions& options, RenderResult* out) {
  *out = RenderScene(host, view, options);
  if (!out->ok) {
    std::fprintf(stderr, "render failed: %s\n", out->listener.empty() ? "?" : out->listener.back().c_str());
  }
  return out->ok;
}

// Bytes with the picture's gamma taken off again, so that errors are in linear light.
std::vector<double> LinearOf(const RenderImage& image) {
  std::vector<double> linear(image.rgb.size());
  for (size_t i = 0; i < linear.size(); ++i) linear[i] = std::pow(image.rgb[i] / 255.0, image.gamma);
  return linear;
}

double RelativeRmse(const std::vector<double>& image, const std::vector<double>& reference) {
  double squares = 0, sum = 0;
  for (size_t i = 0; i < image.size(); ++i) {
    squares += (image[i] - reference[i]) * (image[i] - reference[i]);
    sum += reference[i];
  }
  const double n = double(image.size());
  return std::sqrt(squares / n) / std::max(1e-9, sum / n);
}

bool Furnace() {
  Interface host;
  SetCOREInterface(&host);
  LightState off;
  off.on = false;
  AddNode(host, nullptr, L"Off", AddObject(host, std::make_unique<LightObject>(L"Off", off)));
  StdMat* wall = AddMaterial(host, NewDefaultStdMat(L"Wall"));
  wall->diffuse = {0.8f, 0.8f, 0.8f};
  wall->selfIllumination = {0.05f, 0.05f, 0.05f};
  INode* box = AddNode(host, nullptr, L"Box", AddMeshObject(host, L"Box", MakeBoxMesh(100, 100, 100)));
  box->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -50});
  box->material = wall;
  RenderView view;
  view.viewToWorld = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {});
  RenderOptions options;
  options.width = options.height = 64;
  options.colorMappingGamma = 1;
  options.minSamples = options.maxSamples = 64;
  options.maxDepth = 1000;
  options.denoise = false;
  RenderResult result;
  const bool ok = Render(host, view, options, &result);
  SetCOREInterface(nullptr);
  if (!ok) return false;
  const double expected = 0.05 / (1 - 0.8);
  double sum = 0, absolute = 0;
  const std::vector<double> linear = LinearOf(result.image);
  for (double v : linear) {
    sum += v;
    absolute += std::fabs(v - expected);
  }
  const double mean = sum / double(linear.size());
  std::printf("(a) furnace, albedo 0.8, 64 samples: mean %.4f against %.4f, error of the mean %.2f%%, "
              "mean absolute pixel error %.2f%% (8-bit output)\n",
              mean, expected, 100 * std::fabs(mean - expected) / expected,
              100 * absolute / double(linear.size()) / expected);
  return true;
}

bool EqualTime(Interface& room, const RenderView& view, double scale) {
  const double times[] = {5 * scale, 10 * scale, 20 * scale};
  RenderOptions timed = Strip(512);
  timed.minSamples = 1;
  timed.maxSamples = 65536;
  timed.noiseThreshold = 0;
  timed.seed = 1;
  RenderOptions reference = timed;
  reference.timeLimit = static_cast<float>(32 * times[2]);
  reference.denoise = false;
  reference.seed = 2;
  RenderResult ref;
  std::printf("(b) the room's stereo strip at face size 512; reference: %.0f s of the same renderer, raw\n",
              reference.timeLimit);
  if (!Render(room, view, reference, &ref)) return false;
  std::printf("    reference: %.0f samples a pixel\n", ref.stats.samplesPerPixel);
  const std::vector<double> truth = LinearOf(ref.image);
  for (double t : times) {
    timed.timeLimit = static_cast<float>(t);
    RenderResult raw, denoised;
    timed.denoise = false;
    if (!Render(room, view, timed, &raw)) return false;
    timed.denoise = true;
    if (!Render(room, view, timed, &denoised)) return false;
    std::printf("    T = %4.1f s: raw %.4f at %.0f spp, denoised %.4f at %.0f spp (relative RMSE)\n", t,
                RelativeRmse(LinearOf(raw.image), truth), raw.stats.samplesPerPixel,
                RelativeRmse(LinearOf(denoised.image), truth), denoised.stats.samplesPerPixel);
  }
  return true;
}

// What counts as a ray. Ours: every nearest-hit query of a path (the camera's, traced four to a
// pixel in one rtcIntersect4 packet and counted as four; each bounce's and each continuation
// through a cut-out, by rtcIntersect1) and every rtcOccluded1 shadow ray actually traced, over the
// process's CPU time of the whole path-traced image (sampling, shading, accumulation, colour
// mapping; the scene's preparation is outside it). The peer's: one rtcIntersect1 per
// first-bounce ray, over the CPU time of those calls alone. A shadow ray stops at its first
// blocker, so it costs Embree about half a nearest-hit query: our mix of the two is cheaper per
// ray than the peer's, which the ratio does not correct for.
bool RayRate(Interface& room, const RenderView& view) {
  RenderOptions options = Strip(256);
  options.minSamples = options.maxSamples = 4;
  options.denoise = false;
  double best = 0, bestBare = 0;
  // Interleaved, the best of three each: the machine is shared.
  for (int run = 0; run < 3; ++run) {
    RenderResult result;
    if (!Render(room, view, options, &result)) return false;
    const RenderStats& s = result.stats;
    best = std::max(best, double(s.cameraRays + s.shadowRays) / s.traceCpuSeconds / 1e6);
    const CameraRayProbe bare = TraceSecondaryRays(room, view, options);
    if (!bare.ok) {
      std::fprintf(stderr, "bare tracing failed: %s\n", bare.error.c_str());
      return false;
    }
    bestBare = std::max(bestBare, double(bare.rays) / bare.cpuSeconds / 1e6);
  }
  std::printf("(c) path-traced room %.2f Mrays per CPU second (every ray: paths and shadows, shaded); bare "
              "rtcIntersect1 on first-bounce rays %.2f; ratio: %.2f (goal 0.6)\n",
              best, bestBare, best / bestBare);
  return true;
}

// FNV-1a over the picture's bytes.
uint64_t HashOf(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

bool OneStrip(Interface& room, const RenderView& view, int face) {
  RenderOptions options = Strip(face);
  options.minSamples = options.maxSamples = 4;
  options.denoise = false;
  RenderResult result;
  if (!Render(room, view, options, &result)) return false;
  const RenderStats& s = result.stats;
  std::printf("strip of face size %d, 4 samples: %llu path rays, %llu shadow rays, %.3f CPU s, bytes %016llx\n", face,
              static_cast<unsigned long long>(s.cameraRays), static_cast<unsigned long long>(s.shadowRays),
              s.traceCpuSeconds, static_cast<unsigned long long>(HashOf(result.image.rgb)));
  return true;
}

bool Threads(Interface& room, const RenderView& view) {
  RenderOptions options = Strip(256);
  options.minSamples = options.maxSamples = 4;
  options.denoise = false;
  double one = 1e30, two = 1e30;
  for (int run = 0; run < 3; ++run) {
    RenderResult result;
    options.threads = 1;
    if (!Render(room, view, options, &result)) return false;
    one = std::min(one, result.stats.traceSeconds);
    options.threads = 2;
    if (!Render(room, view, options, &result)) return false;
    two = std::min(two, result.stats.traceSeconds);
  }
  std::printf("(d) path-traced room, 4 samples: one thread %.2f s, two %.2f s; two over one: %.2fx (goal 1.8)\n", one,
              two, one / two);
  return true;
}

bool DefaultStrip(Interface& room, const RenderView& view, int face) {
  RenderOptions options = Strip(face);
  const double start = WallSeconds(), cpu = CpuSeconds();
  RenderResult result;
  if (!Render(room, view, options, &result)) return false;
  std::printf("stereo strip of face size %d at the default settings: %.1f s (%.1f CPU s), %.1f samples a pixel\n",
              face, WallSeconds() - start, CpuSeconds() - cpu, result.stats.samplesPerPixel);
  const char* tmp = std::getenv("TMPDIR");
  const std::string png = std::string(tmp != nullptr ? tmp : "/tmp") + "/render_quality_room.png";
  std::string error;
  if (WriteRenderPng(result.image, options.fileOutputGamma, Utf8ToWide(png), &error)) {
    std::printf("  strip written to %s\n", png.c_str());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool stripOnly = argc > 2 && std::string(argv[1]) == "--strip";
  const bool rateOnly = argc > 1 && std::string(argv[1]) == "--rate";
  const bool threadsOnly = argc > 1 && std::string(argv[1]) == "--threads";
  const bool defaultOnly = argc > 2 && std::string(argv[1]) == "--default";
  const double scale = stripOnly || rateOnly || threadsOnly || defaultOnly ? 1.0 : argc > 1 ? std::atof(argv[1]) : 1.0;
  const int stripFace = stripOnly || defaultOnly ? std::atoi(argv[2]) : 0;
  if (!(scale > 0 && scale <= 100) || ((stripOnly || defaultOnly) && !(stripFace >= 1 && stripFace <= 4096))) {
    std::fputs("usage: render_quality [SCALE]   (times of the equal-time runs, default 1)\n"
               "       render_quality --rate   ((c) alone)\n"
               "       render_quality --threads   ((d) alone)\n"
               "       render_quality --default FACE   (the strip at the default settings alone)\n"
               "       render_quality --strip FACE   (one path-traced strip, for profiles)\n",
               stderr);
    return 2;
  }
  if (!stripOnly && !rateOnly && !threadsOnly && !defaultOnly && !Furnace()) return 1;
  Interface room;
  SetCOREInterface(&room);
  std::string error;
  if (!ReadSceneFile(ORVANE_SOURCE_DIR "/examples/room.scene.json", room, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const RenderView view = Levelled(ViewFromViewport(room.GetActiveViewExp()));
  if (stripOnly || rateOnly || threadsOnly || defaultOnly) {
    const bool ok = stripOnly     ? OneStrip(room, view, stripFace)
                    : rateOnly    ? RayRate(room, view)
                    : defaultOnly ? DefaultStrip(room, view, stripFace)
                                  : Threads(room, view);
    SetCOREInterface(nullptr);
    return ok ? 0 : 1;
  }
  const int face = std::max(64, static_cast<int>(1024 * std::min(1.0, scale)));
  const bool ok = EqualTime(room, view, scale) && RayRate(room, view) && Threads(room, view) &&
                  DefaultStrip(room, view, face);
  SetCOREInterface(nullptr);
  return ok ? 0 : 1;
}
