// The view of a render-mesh request made for export rather than for a screen.
#pragma once

#include "sdk/view.h"

// Identity transformations, a screen 0 wide and 480 high, projection type -1 (none of the host's
// kinds), no field of view and no pixel size; projection keeps x and y. Objects that adapt their
// mesh to the view thus see no camera and give their plain render mesh.
class NullView : public View {
 public:
  NullView() {
    worldToView = Matrix3{};
    affineTM = Matrix3{};
    screenW = 0.0f;
    screenH = 480.0f;
    projType = -1;
    fov = 0.0f;
    pixelSize = 0.0f;
  }

  Point2 ViewToScreen(Point3 p) override { return {p.x, p.y}; }
};
