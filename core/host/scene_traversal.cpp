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

}  // namespace

void CollectSceneNodes(INode* node, std::vector<ExportNode>& nodes, std::vector<INode*>& cameras) {
  // The count is asked again after each child, as the host may answer differently.
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    CollectSceneNodes(node->GetChildNode(i), nodes, cameras);
  }
  if (node->IsRootNode()) return;

  bool hidden = node->IsNodeHidden(1);
  Object* object = node->EvalWorldState(0, true).obj;
  if (object == nullptr) return;

  switch (object->SuperClassID()) {
    case GEOMOBJECT_CLASS_ID:
    case SHAPE_CLASS_ID:
      if (!hidden && object->IsRenderable() && node->Renderable()) AddGeometryNode(node, nodes);
      break;
    case CAMERA_CLASS_ID:
      cameras.push_back(node);
      break;
    default:
      break;
  }
}
