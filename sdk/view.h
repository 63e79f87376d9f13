// Stand-in for the host's view: the camera a render-mesh request is made for. Objects may
// adapt their render mesh to it (view-dependent detail); callers derive their own.
#pragma once

#include "sdk/geom.h"
#include "sdk/interface_server.h"

class View : public InterfaceServer {
 public:
  // Projects a point in view coordinates to the screen.
  virtual Point2 ViewToScreen(Point3 p) = 0;
  // Host hooks that a plain view answers with 0.
  virtual bool CheckForRenderAbort() { return false; }
  virtual int Execute(int command, void* argument = nullptr) {
    (void)command;
    (void)argument;
    return 0;
  }

  float screenW = 0, screenH = 0;
  Matrix3 worldToView;
  int projType = 0;
  float fov = 0, pixelSize = 0;
  Matrix3 affineTM;
  unsigned long flags = 0;
};
