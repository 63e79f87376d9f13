// The named views of the scene document: one per camera node, or the active viewport's.
#pragma once

#include <string>
#include <vector>

#include "sdk/geom.h"

class INode;
class Interface;

struct CameraView {
  std::wstring name;  // node name (or "DefaultCamera") + "_%04d" of the view counter
  Point3 eye;         // world position
  Point3 view;        // normalised world direction
  float fov;          // degrees
  float distance;     // target distance, or the viewport's focal distance
};

// Read at the host's current time. Without camera nodes: one view from the active viewport.
std::vector<CameraView> ReadCameraViews(const std::vector<INode*>& cameras, Interface& host);
