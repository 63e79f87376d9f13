// Lights of files made elsewhere as the host's lights. Assimp hands every format's light over in
// one record, but the meaning of its numbers follows the format: see docs/import.md for each.
#include <assimp/light.h>

#include <algorithm>
#include <cmath>

#include "app/import/assimp_scene.h"

namespace {

constexpr float kDegreesPerRadian = 57.2957795f;
constexpr float kPi = 3.14159265f;

bool Finite(float value) { return std::isfinite(value); }

// Assimp's default attenuation (0, 1, 0), which its readers leave when the file states none.
bool AttenuationUnstated(const aiLight& light) {
  return light.mAttenuationConstant == 0 && light.mAttenuationLinear == 1 && light.mAttenuationQuadratic == 0;
}

// Assimp's attenuation 1 / (c + l d + q d^2) as the host's decay: the highest power present
// sets the kind, and the start is where that term alone equals the constant one (or 1 without
// one); the constant divides the strength. Close to the light the host's decay holds full
// strength where the formula would only approach 1 / c.
void DecayFromAttenuation(const aiLight& light, LightState* state) {
  const float c = Finite(light.mAttenuationConstant) ? std::max(light.mAttenuationConstant, 0.0f) : 0;
  const float l = Finite(light.mAttenuationLinear) ? std::max(light.mAttenuationLinear, 0.0f) : 0;
  const float q = Finite(light.mAttenuationQuadratic) ? std::max(light.mAttenuationQuadratic, 0.0f) : 0;
  const float base = c > 0 ? c : 1;
  if (q > 0) {
    state->decay = LightDecay::InverseSquare;
    state->decayStart = std::sqrt(base / q);
  } else if (l > 0) {
    state->decay = LightDecay::Inverse;
    state->decayStart = base / l;
  } else {
    state->decay = LightDecay::None;
    return;
  }
  if (c > 0) state->intens /= c;
}

// The colour as the host keeps it (brightest component 1) and the rest as the multiplier: Assimp
// gives colour times intensity.
void SetColor(const aiColor3D& color, LightState* state) {
  const float r = Finite(color.r) ? std::max(color.r, 0.0f) : 0;
  const float g = Finite(color.g) ? std::max(color.g, 0.0f) : 0;
  const float b = Finite(color.b) ? std::max(color.b, 0.0f) : 0;
  const float brightest = std::max({r, g, b});
  if (brightest <= 0) {
    state->color = {0, 0, 0};
    state->intens = 0;
    return;
  }
  state->color = {r / brightest, g / brightest, b / brightest};
  state->intens = brightest;
}

float Degrees(float radians) { return Finite(radians) ? radians * kDegreesPerRadian : 0; }

}  // namespace

bool HostLightState(const aiLight& light, LightUnits units, LightState* state) {
  LightState s;
  switch (light.mType) {
    case aiLightSource_POINT:
      s.type = OMNI_LGT;
      break;
    case aiLightSource_SPOT:
      s.type = SPOT_LGT;
      break;
    case aiLightSource_DIRECTIONAL:
      s.type = DIRECT_LGT;
      break;
    case aiLightSource_AREA:
      s.type = AREA_LGT;
      break;
    default:
      return false;
  }
  SetColor(light.mColorDiffuse, &s);

  if (s.type == SPOT_LGT) {
    // Assimp's cones are whole angles, but its glTF reader passes glTF's half angles on.
    const float scale = units == LightUnits::Gltf ? 2.0f : 1.0f;
    s.fallsize = std::clamp(Degrees(light.mAngleOuterCone) * scale, 0.5f, 179.5f);
    s.hotsize = std::clamp(Degrees(light.mAngleInnerCone) * scale, 0.0f, s.fallsize);
  }
  if (s.type == AREA_LGT) {
    s.shape = AreaShape::Rectangle;  // Assimp keeps no other outline
    s.width = Finite(light.mSize.x) ? std::max(light.mSize.x, 0.0f) : 0;
    s.length = Finite(light.mSize.y) ? std::max(light.mSize.y, 0.0f) : 0;
  }

  if (units == LightUnits::Declared) {
    if (!AttenuationUnstated(light)) DecayFromAttenuation(light, &s);
  } else if (s.type != DIRECT_LGT) {
    // Physical lights: strength at 1 metre (a system unit), falling with the inverse square.
    s.decay = LightDecay::InverseSquare;
    s.decayStart = 1;
  }
  if (units == LightUnits::Blender) {
    // Watts spread over the sphere (point and spot) or, for an area, over the half space as a
    // diffuse patch does: the strength along the axis.
    if (s.type == OMNI_LGT || s.type == SPOT_LGT) s.intens /= 4 * kPi;
    if (s.type == AREA_LGT) s.intens /= kPi;
  }
  *state = s;
  return true;
}

Placement LightFrame(const aiLight& light) { return LookingFrame(light.mPosition, light.mDirection, light.mUp); }

Color AmbientColor(const aiLight& light) {
  const aiColor3D& c = light.mColorAmbient.IsBlack() ? light.mColorDiffuse : light.mColorAmbient;
  auto component = [](float v) { return Finite(v) ? std::max(v, 0.0f) : 0.0f; };
  return {component(c.r), component(c.g), component(c.b)};
}
