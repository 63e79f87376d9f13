// render_cube [FACE]: the host's ray tracer rendering a stereo cube strip (12 faces of FACE x FACE,
// default 1024, 4 samples per pixel) of two scenes: the example room, and a million triangles
// (sixteen smooth spheres around the viewer over a floor, under two lights). For each scene, on
// one and on two threads: the render's seconds and ray rate (camera and shadow rays together),
// and in the same run the rate of bare rtcIntersect1 on the same camera rays without shading,
// which is the ceiling on this machine. Prints `ratio: R` (render rate / bare rate, both per CPU
// second; the wall-clock ratio beside it), the speed-up of two threads over one, and the
// render's peak memory beside the scene's mesh bytes. The room's
// strip is written to $TMPDIR/render_cube_room.png to look at.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/scene_file/scene_file.h"
#include "base/text.h"
#include "host/render/render.h"
#include "host/render/render_probe.h"
#include "host/scene/scene_builder.h"
#include "sdk/host.h"
#include "sdk/light.h"

namespace {

// The kernel's record of this process's memory, in KiB: "VmRSS" now, "VmHWM" the peak since the
// last reset.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return 0;
}

// Writing 5 to clear_refs sets the peak back to the present size (Linux 4.0 and later).
// CPU seconds of the whole process: beside the wall-clock seconds it shows how much of the
// machine the run had (other work on a shared machine takes the rest).
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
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

// Sixteen spheres of 62,500 triangles on a ring around the origin, a floor, an omni and a spot.
void BuildMillionTriangles(Interface& host) {
  Object* sphere = AddMeshObject(host, L"Sphere", MakeSphereMesh(40, 250));
  for (int i = 0; i < 16; ++i) {
    const float angle = i * 3.14159265f / 8;
    const float distance = i % 2 == 0 ? 200.0f : 320.0f;
    INode* node = AddNode(host, nullptr, L"Sphere " + std::to_wstring(i), sphere);
    node->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                 {distance * std::cos(angle), distance * std::sin(angle), 20.0f * (i % 3)});
    node->wireColor = 0x404040u + 0x302010u * static_cast<unsigned>(i % 4);
  }
  Object* floor = AddMeshObject(host, L"Floor", MakeBoxMesh(1200, 1200, 2));
  AddNode(host, nullptr, L"Floor", floor)->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -60});
  AddNode(host, nullptr, L"Omni", AddObject(host, std::make_unique<LightObject>(L"Omni")))->transform =
      MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {50, -80, 300});
  LightState spot;
  spot.type = SPOT_LGT;
  spot.fallsize = 90;
  spot.hotsize = 70;
  AddNode(host, nullptr, L"Spot", AddObject(host, std::make_unique<LightObject>(L"Spot", spot)))->transform =
      MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-200, 100, 400});
  host.SetBackGround(0, Color{0.25f, 0.28f, 0.32f});
}

struct Measured {
  double seconds = 0;
  double renderRate = 0;  // million rays a second, camera and shadow
  double bareRate = 0;    // million camera rays a second, rtcIntersect1 alone
  double cpuRate = 0;     // million render rays per CPU second
};

bool Measure(Interface& host, const RenderView& view, RenderOptions options, int threads, const char* png,
             Measured* out) {
  options.threads = threads;
  const long before = StatusKiB("VmRSS");
  ResetPeak();
  const double cpuStart = CpuSeconds();
  const RenderResult result = RenderScene(host, view, options);
  const double cpu = CpuSeconds() - cpuStart;
  const long peak = StatusKiB("VmHWM");
  if (!result.ok) {
    std::fprintf(stderr, "render failed: %s\n", result.listener.empty() ? "?" : result.listener.back().c_str());
    return false;
  }
  const RenderStats& s = result.stats;
  const double rays = double(s.cameraRays + s.shadowRays);
  out->seconds = s.traceSeconds;
  out->renderRate = rays / s.traceSeconds / 1e6;
  const CameraRayProbe bare = TraceCameraRays(host, view, options);
  if (!bare.ok) {
    std::fprintf(stderr, "bare tracing failed: %s\n", bare.error.c_str());
    return false;
  }
  out->bareRate = double(bare.rays) / bare.seconds / 1e6;
  out->cpuRate = rays / s.traceCpuSeconds / 1e6;
  const double bareCpuRate = double(bare.rays) / bare.cpuSeconds / 1e6;
  std::printf(
      "  %d thread%s: render %.2f s (+ %.2f s scene and BVH), %.1f M camera + %.1f M shadow rays, "
      "%.2f Mrays/s; bare rtcIntersect1 %.2f s, %.2f Mrays/s; wall-clock ratio %.2f\n",
      threads, threads == 1 ? " " : "s", s.traceSeconds, s.buildSeconds, s.cameraRays / 1e6, s.shadowRays / 1e6,
      out->renderRate, bare.seconds, out->bareRate, out->renderRate / out->bareRate);
  // Per CPU second, so that other work on a shared machine does not tilt the comparison.
  std::printf("  %d thread%s: %.2f Mrays per CPU second, bare %.2f; ratio: %.2f\n", threads, threads == 1 ? " " : "s",
              out->cpuRate, bareCpuRate, out->cpuRate / bareCpuRate);
  std::printf("  %d thread%s: the render had %.2f CPU seconds in %.2f s of wall clock\n", threads,
              threads == 1 ? " " : "s", cpu, s.buildSeconds + s.traceSeconds);
  std::printf(
      "  %d thread%s: peak memory of the render %.1f MiB over %.1f MiB before; mesh bytes %.1f MiB "
      "(%d triangles); image %.1f MiB\n",
      threads, threads == 1 ? " " : "s", (peak - before) / 1024.0, before / 1024.0, s.meshBytes / 1048576.0,
      s.triangles, result.image.rgb.size() / 1048576.0);
  if (png != nullptr) {
    std::string error;
    if (!WriteRenderPng(result.image, options.fileOutputGamma, Utf8ToWide(png), &error)) {
      std::fprintf(stderr, "%s: %s\n", png, error.c_str());
    }
  }
  return true;
}

bool Run(const char* name, Interface& host, const RenderView& view, int face, const char* png) {
  RenderOptions options;
  options.cameraType = kCameraCubeMap;
  options.height = face;
  options.samplesPerPixel = 4;
  // The direct-light renderer: the bare probe makes the same camera rays (render_quality measures
  // the path tracer).
  options.gi = false;
  options.stereo.enabled = true;
  options.stereo.eyeDistance = 6.5f;
  std::printf("%s: stereo cube strip %d x %d, 4 samples per pixel\n", name, 12 * face, face);
  Measured one, two;
  if (!Measure(host, view, options, 1, nullptr, &one) || !Measure(host, view, options, 2, png, &two)) return false;
  // On a machine of its own each thread has a core and the wall-clock speed-up is the figure; on a
  // shared one the threads get what is left, and the rate per CPU second shows what each ray costs
  // when two threads trace side by side (1.0: nothing lost to sharing).
  std::printf("  two threads over one: %.2fx (render), %.2fx (bare); rays per CPU second kept: %.2f\n",
              one.seconds / two.seconds, two.bareRate / one.bareRate, two.cpuRate / one.cpuRate);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int face = argc > 1 ? std::atoi(argv[1]) : 1024;
  if (face <= 0) {
    std::fputs("usage: render_cube [FACE]   (face size in pixels, default 1024)\n", stderr);
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string strip = std::string(tmp != nullptr ? tmp : "/tmp") + "/render_cube_room.png";

  Interface room;
  SetCOREInterface(&room);
  std::string error;
  if (!ReadSceneFile(ORVANE_SOURCE_DIR "/examples/room.scene.json", room, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The room's viewport, levelled as the panorama levels its camera.
  if (!Run("example room", room, Levelled(ViewFromViewport(room.GetActiveViewExp())), face, strip.c_str())) return 1;
  std::printf("  strip written to %s\n", strip.c_str());
  SetCOREInterface(nullptr);

  Interface million;
  SetCOREInterface(&million);
  BuildMillionTriangles(million);
  RenderView centre;
  centre.viewToWorld = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 20});
  if (!Run("one million triangles", million, centre, face, nullptr)) return 1;
  SetCOREInterface(nullptr);
  return 0;
}
