// Stand-in for the host's lights: omni, spot, directional and area lights as objects of the light
// super class, read by renderers through the light state at a time.
#pragma once

#include <string>

#include "sdk/host.h"

// The kinds of light a light state reports.
enum LightType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2, AREA_LGT = 3 };

// How a light's strength falls with distance d beyond its decay start s: not at all, as s / d,
// or as (s / d)^2. Within s it shines at full strength, as the host's lights do, so that a light
// never grows without bound at its own position.
enum class LightDecay { None, Inverse, InverseSquare };

// The outline of an area light in its node's XY plane, centred on the node; a sphere is centred
// on the node and shines every way alike.
enum class AreaShape { Rectangle, Disc, Sphere };

// What a light does at one time. Spots, directional and area lights shine along their node's
// negative Z axis, as cameras look; an area light only to that side, and strongest along the axis
// (it shines as a patch of diffuse surface does).
struct LightState {
  LightType type = OMNI_LGT;
  Color color{1, 1, 1};
  float intens = 1;     // multiplier of the colour
  float hotsize = 43;   // spot: full strength within this cone angle, degrees
  float fallsize = 45;  // spot: no light beyond this cone angle, degrees
  bool on = true;
  bool shadow = true;  // casts shadows
  LightDecay decay = LightDecay::None;
  float decayStart = 40;  // system units; the host's default for a new light
  AreaShape shape = AreaShape::Rectangle;
  float width = 10;   // area: along the node's X axis (a disc's or sphere's diameter), system units
  float length = 10;  // area: along the node's Y axis; a disc and a sphere ignore it
  // Omni and spot: the radius of the ball the light shines from, system units; directional: the
  // angular radius of its source, degrees. 0 is a point (hard shadows); larger softens shadows
  // without changing how much light arrives.
  float radius = 0;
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

// The share of a light's strength that arrives at distance d: 1 within the decay start.
float DecayFactor(LightDecay decay, float decayStart, float distance);
