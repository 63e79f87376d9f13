#include "core/host/camera_views.h"

#include "core/model/name_suffix.h"
#include "sdk/host.h"

namespace {

// The 32-bit float nearest 180 / pi; the conversion runs in 32-bit arithmetic.
constexpr float kDegreesPerRadian = 57.2957763671875f;

CameraView ViewFromCamera(INode* node, int counter, TimeValue now) {
  CameraView view;
  view.name = WithSuffix(node->GetName(), counter);
  Matrix3 tm = node->GetObjTMAfterWSM(now);
  // A camera looks along its own negative Z axis.
  view.eye = tm.GetRow(3);
  view.view = Normalize(-tm.GetRow(2));

  CameraState state{};
  state.structSize = sizeof(CameraState);
  Interval valid = FOREVER;
  const auto* camera = dynamic_cast<const CameraObject*>(node->EvalWorldState(now).obj);
  if (camera != nullptr) camera->EvalCameraState(now, valid, &state);
  view.fov = state.fov * kDegreesPerRadian;
  view.distance = state.targetDistance;
  return view;
}

CameraView ViewFromViewport(ViewExp& viewport) {
  CameraView view;
  view.name = WithSuffix(L"DefaultCamera", 0);
  // The inverse of world-to-view is the viewport camera's placement in the world.
  Matrix3 placement = Inverse(viewport.GetAffineTM());
  view.eye = placement.GetRow(3);
  view.view = Normalize(-placement.GetRow(2));
  view.fov = viewport.GetFOV() * kDegreesPerRadian;
  view.distance = viewport.GetFocalDist();
  return view;
}

}  // namespace

std::vector<CameraView> ReadCameraViews(const std::vector<INode*>& cameras, Interface& host) {
  TimeValue now = host.GetTime();
  std::vector<CameraView> views;
  if (cameras.empty()) {
    views.push_back(ViewFromViewport(host.GetActiveViewExp()));
    return views;
  }
  for (INode* camera : cameras) views.push_back(ViewFromCamera(camera, static_cast<int>(views.size()), now));
  return views;
}
