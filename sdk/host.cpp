#include "sdk/host.h"

namespace {
Interface* coreInterface = nullptr;
}

Interface* GetCOREInterface() { return coreInterface; }
void SetCOREInterface(Interface* host) { coreInterface = host; }

Interface::Interface() {
  nodes.push_back(std::make_unique<INode>());
  root = nodes.back().get();
  root->name = L"Scene Root";
}

int CameraObject::EvalCameraState(TimeValue, Interval& valid, CameraState* state) const {
  state->fov = fov;
  state->targetDistance = targetDistance;
  valid = FOREVER;
  return 1;
}


float INode::GetVisibility(TimeValue) const { return visibility; }
Matrix3 INode::GetObjTMAfterWSM(TimeValue) const { return transform; }
ObjectState INode::EvalWorldState(TimeValue, bool) const { return ObjectState{object}; }
