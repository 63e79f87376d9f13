// Lights and the environment colour: what the host's renderer lights a scene with. The export
// passes both by.
#include <memory>

#include "app/scene_file/scene_reading.h"
#include "sdk/host.h"
#include "sdk/light.h"
#include "sdk/scene_builder.h"

bool ReadLight(const JsonField& field, SceneReading& scene, const std::wstring& name, Object** object,
               std::string* error) {
  if (!CheckObject(
          field,
          {"type", "name", "renderable", "kind", "color", "intensity", "hotspot", "falloff", "on", "castShadows"},
          error)) {
    return false;
  }
  LightState state;
  if (field.Has("kind")) {
    std::string kind;
    if (!ReadUtf8Text(field.Member("kind"), &kind, error)) return false;
    if (kind == "omni") {
      state.type = OMNI_LGT;
    } else if (kind == "spot") {
      state.type = SPOT_LGT;
    } else if (kind == "directional") {
      state.type = DIRECT_LGT;
    } else {
      return Refuse(field.Member("kind"), "unknown light kind \"" + kind + "\" (expected omni, spot or directional)",
                    error);
    }
  }
  if (field.Has("color") && !ReadColor(field.Member("color"), &state.color, error)) return false;
  if (field.Has("intensity") && !ReadFloatInRange(field.Member("intensity"), 0, 1000, &state.intens, error)) {
    return false;
  }
  // The host keeps the hotspot inside the falloff cone.
  if (field.Has("falloff") && !ReadFloatInRange(field.Member("falloff"), 0.5f, 179.5f, &state.fallsize, error)) {
    return false;
  }
  if (field.Has("hotspot") && !ReadFloatInRange(field.Member("hotspot"), 0, state.fallsize, &state.hotsize, error)) {
    return false;
  }
  if (!field.Has("hotspot") && state.hotsize > state.fallsize) state.hotsize = state.fallsize;
  if (field.Has("on") && !ReadBool(field.Member("on"), &state.on, error)) return false;
  if (field.Has("castShadows") && !ReadBool(field.Member("castShadows"), &state.shadow, error)) return false;
  *object = AddObject(scene.host, std::make_unique<LightObject>(name, state));
  return true;
}

bool ReadEnvironment(const JsonField& field, SceneReading& scene, std::string* error) {
  Color color;
  if (!ReadColor(field, &color, error)) return false;
  scene.host.SetBackGround(scene.host.GetTime(), color);
  return true;
}
