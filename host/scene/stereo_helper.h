// The ray tracer's stereoscopic helper: a helper object that, present in the scene, makes the
// renderer render a stereo pair. Scripts create it as VRayStereoscopic.
#pragma once

#include "sdk/host.h"

class StereoscopicHelper : public Object {
 public:
  explicit StereoscopicHelper(std::wstring objectName = L"VRayStereoscopic")
      : Object(HELPER_CLASS_ID, std::move(objectName)) {}

  float eyeDistance = 6.5f;  // between the two eyes, in system units
  int focusMethod = 0;       // 0: none, 1: rotation, 2: shift
};
