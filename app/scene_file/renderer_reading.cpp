#include "app/scene_file/scene_reading.h"
#include "sdk/host.h"

bool ReadRenderer(const JsonField& field, SceneReading& scene, std::string* error) {
  std::string renderer;
  if (!ReadUtf8Text(field, &renderer, error)) return false;
  RenderSettings& settings = scene.host.renderSettings;
  if (renderer == "ray tracer") {
    settings.current = RendererKind::RayTracer;
  } else if (renderer == "default") {
    settings.current = RendererKind::Default;
  } else {
    return Refuse(field, "unknown renderer \"" + renderer + "\" (expected \"ray tracer\" or \"default\")", error);
  }
  return true;
}
