// Lights, the environment colour and the exposure: what the host's renderer lights a scene with
// and how it maps the light to colours. The export passes them by.
#include <memory>

#include "app/scene_file/scene_reading.h"
#include "base/text.h"
#include "host/scene/scene_builder.h"
#include "sdk/host.h"
#include "sdk/light.h"
#include "sdk/render_settings.h"

namespace {

// An area light's shape and size; refused on any other kind of light, where it would mean nothing.
bool ReadAreaOutline(const JsonField& field, LightState& state, std::string* error) {
  // This check runs before any value is read, so a shape, width or length on a light that is not
  // an area light is refused at its own path. state.type is whatever ReadLight set from "kind", or
  // LightState's default when "kind" is absent.
  for (const char* member : {"shape", "width", "length"}) {
    if (field.Has(member) && state.type != AREA_LGT) {
      return Refuse(field.Member(member), "only an area light has a " + std::string(member), error);
    }
  }
  if (field.Has("shape")) {
    std::string shape;
    if (!ReadUtf8Text(field.Member("shape"), &shape, error)) return false;
    if (shape == "rectangle") {
      state.shape = AreaShape::Rectangle;
    } else if (shape == "disc") {
      state.shape = AreaShape::Disc;
    } else if (shape == "sphere") {
      state.shape = AreaShape::Sphere;
    } else {
      return Refuse(field.Member("shape"),
                    "unknown area shape \"" + shape + "\" (expected rectangle, disc or sphere)", error);
    }
  }
  // Both sizes must be strictly positive: the lower bound 1e-6 rules out a zero-sized area. A
  // missing member keeps LightState's own value.
  if (field.Has("width") && !ReadFloatInRange(field.Member("width"), 1e-6f, 1e9f, &state.width, error)) return false;
  if (field.Has("length") && !ReadFloatInRange(field.Member("length"), 1e-6f, 1e9f, &state.length, error)) return false;
  return true;
}

}  // namespace

bool ReadLight(const JsonField& field, SceneReading& scene, const std::wstring& name, Object** object,
               std::string* error) {
  if (!CheckObject(field,
                   {"type", "name", "renderable", "kind", "color", "intensity", "hotspot", "falloff", "on",
                    "castShadows", "decay", "decayStart", "shape", "width", "length", "radius"},
                   error)) {
    return false;
  }
  LightState state;
  // "kind" is read first because ReadAreaOutline, the radius bound and the hotspot clamp below all
  // depend on state.type.
  if (field.Has("kind")) {
    std::string kind;
    if (!ReadUtf8Text(field.Member("kind"), &kind, error)) return false;
    if (kind == "omni") {
      state.type = OMNI_LGT;
    } else if (kind == "spot") {
      state.type = SPOT_LGT;
    } else if (kind == "directional") {
      state.type = DIRECT_LGT;
    } else if (kind == "area") {
      state.type = AREA_LGT;
    } else {
      return Refuse(field.Member("kind"),
                    "unknown light kind \"" + kind + "\" (expected omni, spot, directional or area)", error);
    }
  }
  if (field.Has("decay")) {
    std::string decay;
    if (!ReadUtf8Text(field.Member("decay"), &decay, error)) return false;
    if (decay == "none") {
      state.decay = LightDecay::None;
    } else if (decay == "inverse") {
      state.decay = LightDecay::Inverse;
    } else if (decay == "inverseSquare") {
      state.decay = LightDecay::InverseSquare;
    } else {
      return Refuse(field.Member("decay"), "unknown decay \"" + decay + "\" (expected none, inverse or inverseSquare)",
                    error);
    }
  }
  if (field.Has("decayStart") && !ReadFloatInRange(field.Member("decayStart"), 0, 1e9f, &state.decayStart, error)) {
    return false;
  }
  if (!ReadAreaOutline(field, state, error)) return false;
  if (field.Has("radius")) {
    // An area light takes its size from width and length in ReadAreaOutline, so a radius on it is
    // refused rather than ignored.
    if (state.type == AREA_LGT) return Refuse(field.Member("radius"), "an area light's size is its width", error);
    // Directional lights take an angle (degrees), the others a length.
    const float high = state.type == DIRECT_LGT ? 45.0f : 1e9f;
    // Example: on a directional light "radius": 50 is refused as above 45, while on an omni light
    // the same value is accepted as a length.
    if (!ReadFloatInRange(field.Member("radius"), 0, high, &state.radius, error)) return false;
  }
  if (field.Has("color") && !ReadColor(field.Member("color"), &state.color, error)) return false;
  if (field.Has("intensity") && !ReadFloatInRange(field.Member("intensity"), 0, 1000, &state.intens, error)) {
    return false;
  }
  // The host keeps the hotspot inside the falloff cone.
  if (field.Has("falloff") && !ReadFloatInRange(field.Member("falloff"), 0.5f, 179.5f, &state.fallsize, error)) {
    return false;
  }
  // The falloff is read before the hotspot because the hotspot's upper bound is state.fallsize.
  // With "falloff": 40, a hotspot of 45 is refused. Without a falloff, the bound is LightState's
  // default fallsize.
  if (field.Has("hotspot") && !ReadFloatInRange(field.Member("hotspot"), 0, state.fallsize, &state.hotsize, error)) {
    return false;
  }
  // When only the falloff is given, a default hotspot wider than it is pulled down to match, e.g.
  // "falloff": 20 turns a larger default hotsize into 20.
  if (!field.Has("hotspot") && state.hotsize > state.fallsize) state.hotsize = state.fallsize;
  if (field.Has("on") && !ReadBool(field.Member("on"), &state.on, error)) return false;
  if (field.Has("castShadows") && !ReadBool(field.Member("castShadows"), &state.shadow, error)) return false;
  *object = AddObject(scene.host, std::make_unique<LightObject>(name, state));
  return true;
}

bool ReadEnvironment(const JsonField& field, SceneReading& scene, std::string* error) {
  // A string names a bitmap to use as the environment map. Anything else must be an [r, g, b]
  // colour, which becomes the background at the host's current time.
  if (field.value.isString()) {
    std::string file;
    if (!ReadUtf8Text(field, &file, error)) return false;
    // An empty name is refused here because SceneFileName treats it as absolute and would pass it
    // on unchanged.
    if (file.empty()) return Refuse(field, "expected a bitmap file's name", error);
    // A relative name is resolved against the scene's folder by SceneFileName.
    scene.host.SetEnvironmentMapFile(Utf8ToWide(SceneFileName(scene, file)));
    return true;
  }
  Color color;
  if (!ReadColor(field, &color, error)) return false;
  scene.host.SetBackGround(scene.host.GetTime(), color);
  return true;
}

bool ReadExposure(const JsonField& field, SceneReading& scene, std::string* error) {
  // The ray tracer's: the only renderer that renders, whichever is current when the file opens.
  RendererProperties& renderer = scene.host.renderSettings.rayTracer;
  if (field.value.isString()) {
    // The only text accepted is "auto", which turns on automatic exposure and leaves
    // colorMappingExposure as it was.
    if (field.value.asString() != "auto") return Refuse(field, "expected a number of stops or \"auto\"", error);
    renderer.autoExposure = true;
    return true;
  }
  // A number turns automatic exposure off and becomes the exposure in stops, from -30 to 30.
  renderer.autoExposure = false;
  return ReadFloatInRange(field, -30, 30, &renderer.colorMappingExposure, error);
}
