/*
 * Frames the active viewport once a scene opens: the first camera found depth-first supplies the
 * view. Otherwise a scene box is built from the render-mesh vertices of visible, renderable
 * geometry, or from node positions when there is none, and framed from the three-quarter
 * direction. Placements have rows right, up, back and eye, and the viewport receives their inverse
 * as its world-to-view transform. When the box or the field of view is unusable, the framing falls
 * back to a radius of 1 or a half angle of pi/8.
 */
#include "host/scene/viewport_framing.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/scene/scene_builder.h"
#include "sdk/view.h"

namespace {

constexpr float kPi = 3.14159265f;
// The three-quarter view: round from the front (-Y) towards the right (+X), and up.
constexpr float kAzimuth = kPi / 4;
// Together with the 45 degree azimuth this gives the direction from the centre (cos30 sin45,
// -cos30 cos45, sin30), roughly (0.61, -0.61, 0.5).
constexpr float kElevation = kPi / 6;

Point3 Scaled(Point3 p, float s) { return {p.x * s, p.y * s, p.z * s}; }
float Length(Point3 p) { return std::sqrt(DotProd(p, p)); }
bool Finite(Point3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The view of a request for the scene's extent rather than for a screen: objects that adapt their
// mesh to the view see no camera and give their plain render mesh.
class ExtentView : public View {
 public:
  ExtentView() { screenH = 480; }
  Point2 ViewToScreen(Point3 p) override { return {p.x, p.y}; }
};

void ExtendByMesh(WorldBox& box, const Mesh& mesh, const Matrix3& tm) {
  for (const Point3& v : mesh.verts) ExtendBox(box, TransformPoint(tm, v));
}

void ExtendByGeometry(WorldBox& box, INode* node, GeomObject& geometry, TimeValue t) {
  ExtentView view;
  bool needDelete = false;
  // needDelete reports whether the returned mesh belongs to the caller.
  Mesh* mesh = geometry.GetRenderMesh(t, node, view, needDelete);
  if (mesh == nullptr) return;
  // The unique_ptr holds the mesh only when needDelete is set, freeing it on return, and leaves a
  // mesh the object keeps alone.
  std::unique_ptr<Mesh> owned(needDelete ? mesh : nullptr);
  ExtendByMesh(box, *mesh, node->GetObjTMAfterWSM(t));
}

void WalkGeometry(INode* node, TimeValue t, WorldBox& box) {
  // Children are walked before the node's own checks, so a hidden or unrenderable parent does not
  // keep its children's geometry out.
  for (int i = 0; i < node->NumberOfChildren(); ++i) WalkGeometry(node->GetChildNode(i), t, box);
  if (node->IsRootNode() || node->IsNodeHidden(1) || !node->Renderable()) return;
  auto* geometry = dynamic_cast<GeomObject*>(node->EvalWorldState(t).obj);
  // The class ID check drops objects that cast to GeomObject but report another superclass.
  if (geometry != nullptr && geometry->SuperClassID() == GEOMOBJECT_CLASS_ID && geometry->IsRenderable()) {
    ExtendByGeometry(box, node, *geometry, t);
  }
}

void WalkPositions(INode* node, TimeValue t, WorldBox& box) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) WalkPositions(node->GetChildNode(i), t, box);
  // Row 3 of the transformation is the node's position in world space.
  if (!node->IsRootNode()) ExtendBox(box, node->GetObjTMAfterWSM(t).GetRow(3));
}

}  // namespace

void ExtendBox(WorldBox& box, Point3 p) {
  if (!Finite(p)) return;
  // The first finite point sets both corners; later points widen them one component at a time.
  if (box.empty) {
    box.min = box.max = p;
    box.empty = false;
    return;
  }
  box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
  box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

Point3 BoxCentre(const WorldBox& box) {
  if (box.empty) return {};
  return Scaled(box.min + box.max, 0.5f);
}

WorldBox SceneBox(Interface& host, TimeValue t) {
  WorldBox box;
  WalkGeometry(host.GetRootNode(), t, box);
  // Node positions are used only when no geometry added a point.
  if (box.empty) WalkPositions(host.GetRootNode(), t, box);
  return box;
}

Matrix3 LookAtPlacement(Point3 eye, Point3 target) {
  Point3 forward = Normalize(target - eye);
  // When the eye equals the target, forward may come out zero or NaN, and either case falls back
  // to +Y.
  if (!Finite(forward) || forward == Point3{}) forward = {0, 1, 0};
  Point3 right = CrossProd(forward, {0, 0, 1});
  // Looking straight down, forward (0,0,-1) gives a zero cross product with +Z; crossing with +Y
  // gives right (1,0,0), then up = right x forward = (0,1,0).
  if (Length(right) < 1e-6f) right = CrossProd(forward, {0, 1, 0});
  right = Normalize(right);
  const Point3 up = CrossProd(right, forward);
  return MakeMatrix(right, up, -forward, eye);
}

Matrix3 LevelPlacement(Point3 eye, Point3 target) {
  Point3 across = target - eye;
  across.z = 0;
  // The threshold scales with the eye-to-target distance, so a far target that is almost straight
  // up counts as straight up.
  if (!Finite(across) || Length(across) < 1e-6f * std::max(1.0f, Length(target - eye))) across = {0, 1, 0};
  return LookAtPlacement(eye, eye + across);
}

INode* FirstCameraNode(INode* node, TimeValue t) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    if (INode* found = FirstCameraNode(node->GetChildNode(i), t)) return found;
  }
  if (node->IsRootNode()) return nullptr;
  const Object* object = node->EvalWorldState(t).obj;
  return object != nullptr && object->SuperClassID() == CAMERA_CLASS_ID ? node : nullptr;
}

bool LookThroughCamera(ViewExp& viewport, INode* camera, TimeValue t) {
  const auto* object = dynamic_cast<const CameraObject*>(camera->EvalWorldState(t).obj);
  if (object == nullptr) return false;
  CameraState state{};
  state.structSize = sizeof(CameraState);
  Interval valid = FOREVER;
  object->EvalCameraState(t, valid, &state);
  viewport.viewType = ViewType::Camera;
  viewport.camera = camera;
  // The viewport needs world-to-view, which is the inverse of the camera's placement.
  viewport.affineTM = Inverse(camera->GetObjTMAfterWSM(t));
  viewport.fov = state.fov;
  viewport.focalDistance = state.targetDistance;
  return true;
}

void ZoomExtents(ViewExp& viewport, const WorldBox& box, float aspect) {
  const Point3 centre = BoxCentre(box);
  // Half the box diagonal is the radius of its bounding sphere: a 2 x 2 x 2 box gives sqrt(12) /
  // 2, about 1.73.
  float radius = box.empty ? 0.0f : Length(box.max - box.min) / 2;
  // The negated comparison also catches NaN.
  if (!(radius > 0) || !std::isfinite(radius)) radius = 1;

  // The field of view spans the picture's width; a wide picture is narrower upright.
  const float halfWidth = viewport.GetFOV() / 2;
  // At aspect 16/9 with a 60 degree field of view, tan 30 degrees / 1.78 is about 0.325, giving
  // about 18 degrees upright, which min picks.
  const float halfHeight = aspect > 0 ? std::atan(std::tan(halfWidth) / aspect) : halfWidth;
  float half = std::min(halfWidth, halfHeight);
  if (!(half > 0) || !std::isfinite(half)) half = kPi / 8;
  // At this distance the sphere just touches the half angle: radius 1 at 30 degrees gives a
  // distance of 2.
  const float distance = radius / std::sin(half);

  const Point3 fromCentre{std::cos(kElevation) * std::sin(kAzimuth), -std::cos(kElevation) * std::cos(kAzimuth),
                          std::sin(kElevation)};
  const Point3 eye = centre + Scaled(fromCentre, distance);
  viewport.viewType = ViewType::PerspUser;
  viewport.camera = nullptr;
  viewport.affineTM = Inverse(LookAtPlacement(eye, centre));
  viewport.focalDistance = distance;
}

float RenderAspect(const RenderSettings& settings) {
  // A zero or negative width or height gives 1.
  if (settings.renderWidth <= 0 || settings.renderHeight <= 0) return 1;
  return static_cast<float>(settings.renderWidth) / static_cast<float>(settings.renderHeight);
}

void ShowOpenedScene(Interface& host) {
  const TimeValue t = host.GetTime();
  ViewExp& viewport = host.GetActiveViewExp();
  if (INode* camera = FirstCameraNode(host.GetRootNode(), t)) {
    // If the camera fails to evaluate, control falls through to zoom extents.
    if (LookThroughCamera(viewport, camera, t)) return;
  }
  ZoomExtents(viewport, SceneBox(host, t), RenderAspect(host.renderSettings));
}
