#include "core/host/scene_traversal.h"

#include "core/host/host_time.h"
#include "sdk/host.h"

namespace {

void AddGeometryNode(INode* node, std::vector<ExportNode>& nodes) {
  TimeValue now = CurrentTime();
  // At the current time the node may evaluate to another object than the one classified at 0.
  auto* object = dynamic_cast<GeomObject*>(node->EvalWorldState(now).obj);
  int renderMeshes = object != nullptr ? object->NumberOfRenderMeshes() : 0;
  ExportNode entry;
  entry.node = node;
  entry.name = node->GetName();
  entry.transform = node->GetObjTMAfterWSM(now);
  if (renderMeshes < 2) {
    nodes.push_back(entry);
    return;
  }
  for (int i = 0; i < renderMeshes; ++i) {
    entry.renderMeshIndex = i;
    nodes.push_back(entry);
  }
}

// Every node below `node` in post-order, children in the host's order; the root is not visited.
template <class Visit>
void VisitPostOrder(INode* node, const Visit& visit) {
  // The count is asked again after each child, as the host may answer differently.
  for (int i = 0; i < node->NumberOfChildren(); ++i) VisitPostOrder(node->GetChildNode(i), visit);
  if (!node->IsRootNode()) visit(node);
}

bool IsCamera(const Object* object) { return object != nullptr && object->SuperClassID() == CAMERA_CLASS_ID; }

}  // namespace

void CollectSceneNodes(INode* root, std::vector<ExportNode>& nodes, std::vector<INode*>& cameras) {
  VisitPostOrder(root, [&](INode* node) {
    bool hidden = node->IsNodeHidden(1);
    Object* object = node->EvalWorldState(0, true).obj;
    if (object == nullptr) return;
    if (IsCamera(object)) {
      cameras.push_back(node);
      return;
    }
    const SClass_ID kind = object->SuperClassID();
    if ((kind == GEOMOBJECT_CLASS_ID || kind == SHAPE_CLASS_ID) && !hidden && object->IsRenderable() &&
        node->Renderable()) {
      AddGeometryNode(node, nodes);
    }
  });
}

std::vector<INode*> CollectCameraNodes(INode* root, bool withHidden) {
  std::vector<INode*> cameras;
  if (root == nullptr) return cameras;
  VisitPostOrder(root, [&](INode* node) {
    if (!withHidden && node->IsNodeHidden(1)) return;
    if (IsCamera(node->EvalWorldState(0, true).obj)) cameras.push_back(node);
  });
  return cameras;
}
