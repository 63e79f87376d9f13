// Stand-in for the host's lights: omni, spot and directional lights as objects of the light super
// class, read by renderers through the light state at a time.
#pragma once

#include <string>

#include "sdk/host.h"

// The kinds of light a light state reports.
enum LightType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2 };

// What a light does at one time. Spots and directional lights shine along their node's negative
// Z axis, as cameras look.
struct LightState {
  LightType type = OMNI_LGT;
  Color color{1, 1, 1};
  float intens = 1;     // multiplier of the colour
  float hotsize = 43;   // spot: full strength within this cone angle, degrees
  float fallsize = 45;  // spot: no light beyond this cone angle, degrees
  bool on = true;
  bool shadow = true;  // casts hard shadows
};

class LightObject : public Object {
 public:
  explicit LightObject(std::wstring objectName, LightState lightState = LightState{})
      : Object(LIGHT_CLASS_ID, std::move(objectName)), state(lightState) {}

  // Fills ls and narrows valid to where it holds; returns 1 (REF_SUCCEED). Lights of the stand-in
  // are not animated.
  int EvalLightState(TimeValue t, Interval& valid, LightState* ls) const {
    (void)t;
    *ls = state;
    valid = FOREVER;
    return 1;
  }

  LightState state;
};
