// Rays of a view: the standard perspective camera and the cube strip, with its omni-directional
// stereo eyes.
#include <cmath>

#include "host/render/cube_faces.h"
#include "host/render/render_parts.h"
#include "sdk/host.h"

namespace {

Point3 Scaled(Point3 p, float s) { return {p.x * s, p.y * s, p.z * s}; }

// Inline: a Point3 handed back from a call comes through the stack in halves, and reading it
// whole stalls; this runs for every camera ray.
inline __attribute__((always_inline)) Point3 InWorld(const ImageCamera& camera, FrameDirection d) {
  return Scaled(camera.right, d.a) + Scaled(camera.up, d.b) + Scaled(camera.forward, d.c);
}

Ray CubeRay(const ImageCamera& camera, float x, float y) {
  const int size = camera.height;
  int face = static_cast<int>(x) / size;
  const int faces = camera.stereo ? 12 : 6;
  if (face >= faces) face = faces - 1;
  // Face coordinates from -1 (left, bottom) to 1 (right, top).
  const float s = 2 * (x - face * size) / size - 1;
  const float t = 1 - 2 * y / size;
  const CubeFace& f = kCubeFaces[face % 6];
  FrameDirection d = FaceDirection(f, s, t);
  // One division for the three: every sample's ray comes through here.
  const float inverse = 1.0f / std::sqrt(d.a * d.a + d.b * d.b + d.c * d.c);
  d = {d.a * inverse, d.b * inverse, d.c * inverse};
  Ray ray;
  ray.origin = camera.origin;
  ray.direction = InWorld(camera, d);
  if (camera.stereo) {
    // Omni-directional stereo: each ray starts from an eye set apart across the ray's horizontal
    // direction (its right is (c, 0, -a) in the frame; horizontal in the view's own frame, which
    // is the world's for the panorama's levelled camera), left eye on the left, so depth is right
    // whichever way the viewer turns. Scaling by the horizontal length, cos(elevation), fades the
    // separation to zero straight up and down, where any side would tear the poles.
    const float side = face < 6 ? -1.0f : 1.0f;
    const FrameDirection across{d.c, 0, -d.a};
    ray.origin = ray.origin + Scaled(InWorld(camera, across), side * camera.halfEyeDistance);
  }
  return ray;
}

Ray StandardRay(const ImageCamera& camera, float x, float y) {
  const float aspect = static_cast<float>(camera.height) / camera.width;
  // The field of view spans the image's width.
  const float s = (2 * x / camera.width - 1) * camera.tanHalfFov;
  const float t = (1 - 2 * y / camera.height) * camera.tanHalfFov * aspect;
  Ray ray;
  ray.origin = camera.origin;
  ray.direction = Unit(Scaled(camera.right, s) + Scaled(camera.up, t) + camera.forward);
  return ray;
}

}  // namespace

void ImageSize(const RenderOptions& options, int* width, int* height) {
  *height = options.height;
  if (options.cameraType == kCameraCubeMap) {
    *width = (options.stereo.enabled ? 12 : 6) * options.height;
  } else {
    *width = options.width;
  }
}

ImageCamera MakeImageCamera(const RenderView& view, const RenderOptions& options) {
  ImageCamera camera;
  camera.cameraType = options.cameraType;
  ImageSize(options, &camera.width, &camera.height);
  camera.origin = view.viewToWorld.GetRow(3);
  camera.right = Unit(view.viewToWorld.GetRow(0));
  camera.up = Unit(view.viewToWorld.GetRow(1));
  camera.forward = Unit(-view.viewToWorld.GetRow(2));
  camera.tanHalfFov = std::tan(view.fov / 2);
  camera.stereo = options.cameraType == kCameraCubeMap && options.stereo.enabled;
  camera.halfEyeDistance = options.stereo.eyeDistance / 2;
  return camera;
}

Ray CameraRay(const ImageCamera& camera, float x, float y) {
  return camera.cameraType == kCameraCubeMap ? CubeRay(camera, x, y) : StandardRay(camera, x, y);
}

bool ViewFromCamera(INode* camera, int t, RenderView* view) {
  const auto* object = dynamic_cast<const CameraObject*>(camera->EvalWorldState(t).obj);
  if (object == nullptr) return false;
  CameraState state{};
  state.structSize = sizeof(CameraState);
  Interval valid = FOREVER;
  object->EvalCameraState(t, valid, &state);
  view->viewToWorld = camera->GetObjTMAfterWSM(t);
  view->fov = state.fov;
  return true;
}

RenderView ViewFromViewport(const ViewExp& viewport) {
  RenderView view;
  view.viewToWorld = Inverse(viewport.GetAffineTM());
  view.fov = viewport.GetFOV();
  return view;
}
