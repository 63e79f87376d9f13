// For benchmarks: the camera rays of a render traced with Embree alone, to measure the ceiling
// that a render's ray rate is compared with.
#pragma once

#include <cstdint>
#include <string>

#include "host/render/render.h"

struct CameraRayProbe {
  bool ok = false;
  std::string error;
  uint64_t rays = 0;  // one per sample of every pixel
  uint64_t hits = 0;  // rays that met a surface (kept, so the work cannot be left out)
  double seconds = 0;
  double cpuSeconds = 0;  // the process's CPU time over the tracing
  int threads = 0;
};

// Makes exactly the camera rays that RenderScene makes for view and options (same cameras,
// samples, filter and tiles over options.threads) and finds each one's nearest hit with
// rtcIntersect1, with no shading, no shadows and no image. Preparing the scene is not timed.
CameraRayProbe TraceCameraRays(Interface& host, const RenderView& view, const RenderOptions& options);

// The path tracer's ceiling: for one path a pixel, the first bounce's ray (a cosine-distributed
// direction off the surface the camera ray meets, so rays go every way, as a path's do) made
// untimed, then each one's nearest hit found with rtcIntersect1 alone, timed.
CameraRayProbe TraceSecondaryRays(Interface& host, const RenderView& view, const RenderOptions& options);
