// The named views of the scene document: one per camera node, or the active viewport's.
#pragma once

#include <string>
#include <vector>

#include "core/model/scene_model.h"
#include "sdk/geom.h"

class INode;
class Interface;

// Read at the host's current time. Without camera nodes: one view from the active viewport.
std::vector<CameraView> ReadCameraViews(const std::vector<INode*>& cameras, Interface& host);
