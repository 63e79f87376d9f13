// The camera a user creates to take a panorama from a point of their choosing.
#include <algorithm>
#include <cmath>
#include <cwchar>
#include <memory>

#include "app/orvane/headless_host.h"
#include "host/scene/scene_builder.h"
#include "host/scene/viewport_framing.h"
#include "sdk/host.h"

namespace {

// The host's field of view for a new camera: 45 degrees. The panorama renders at 90 whatever it is.
constexpr float kNewCameraFov = 0.785398185f;

void CollectNodes(INode* node, std::vector<INode*>* nodes) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    nodes->push_back(node->GetChildNode(i));
    CollectNodes(node->GetChildNode(i), nodes);
  }
}

// The render script finds its camera by the exact name, the first node of that name: a name
// already taken would render that node instead. The host numbers a taken name "001", "002", ...
std::wstring FreeName(Interface& host, const std::wstring& name) {
  std::vector<INode*> nodes;
  CollectNodes(host.GetRootNode(), &nodes);
  auto taken = [&nodes](const std::wstring& candidate) {
    return std::any_of(nodes.begin(), nodes.end(), [&](INode* node) { return node->GetName() == candidate; });
  };
  if (!taken(name)) return name;
  for (int number = 1;; ++number) {
    wchar_t digits[16];
    std::swprintf(digits, 16, L"%03d", number);
    if (!taken(name + digits)) return name + digits;
  }
}

void CollectCameras(INode* node, std::vector<INode*>* cameras) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) CollectCameras(node->GetChildNode(i), cameras);
  if (node->IsRootNode() || node->IsNodeHidden(1)) return;
  const Object* object = node->EvalWorldState(0, true).obj;
  if (object != nullptr && object->SuperClassID() == CAMERA_CLASS_ID) cameras->push_back(node);
}

}  // namespace

INode* AddPanoramaCamera(Interface& host, Point3 eye, Point3 target) {
  const Matrix3 placement = LevelPlacement(eye, target);
  const Point3 offset = target - eye;
  auto camera = std::make_unique<CameraObject>(kPanoramaCameraName, kNewCameraFov,
                                               std::max(std::sqrt(DotProd(offset, offset)), 1.0f));
  INode* node = AddNode(host, nullptr, FreeName(host, kPanoramaCameraName), AddObject(host, std::move(camera)));
  node->transform = placement;
  LookThroughCamera(host.GetActiveViewExp(), node, host.GetTime());
  return node;
}

std::vector<INode*> OfferedCameras(Interface& host) {
  std::vector<INode*> cameras;
  CollectCameras(host.GetRootNode(), &cameras);
  return cameras;
}
