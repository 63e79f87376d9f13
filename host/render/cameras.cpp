// Rays of a view: the standard perspective camera and the cube strip, with its omni-directional
// stereo eyes.
#include <cmath>

#include "host/render/render_parts.h"
#include "sdk/host.h"

namespace {

Point3 Scaled(Point3 p, float s) { return {p.x * s, p.y * s, p.z * s}; }

// A direction in the view's frame: a along its right, b along its up, c along where it looks.
struct FrameDirection {
  float a, b, c;
};

// The cube's faces in strip order +X, -X, +Y, -Y, +Z, -Z of the view's frame, +Z being where the
// view looks, +X its right and +Y its up. Each face as seen from the centre: where it looks, the
// image's right and the image's up. The side faces stand upright (their up is +Y); the +Y face
// has the -Z side at its top edge and the -Y face the +Z side, so that looking up or down from
// the front face, the front stays at the image's bottom or top. A cube-map viewer needs exactly
// this layout.
struct CubeFace {
  FrameDirection look, right, up;
};
constexpr CubeFace kCubeFaces[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // +X: the right; its right-hand side is behind
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // -X: the left; its right-hand side is ahead
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // +Y: up, the back at the top edge
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},   // -Y: down, the front at the top edge
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    // +Z: ahead
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},  // -Z: behind
};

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
  FrameDirection d{f.look.a + s * f.right.a + t * f.up.a, f.look.b + s * f.right.b + t * f.up.b,
                   f.look.c + s * f.right.c + t * f.up.c};
  const float length = std::sqrt(d.a * d.a + d.b * d.b + d.c * d.c);
  d = {d.a / length, d.b / length, d.c / length};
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
