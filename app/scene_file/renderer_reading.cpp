/*
 * Reads the "renderer" member in one of two forms. A plain name picks the host's current renderer.
 * An object may add the ray tracer's settings, which are written into the host's render settings.
 * Each setting is checked against its range, and a setting that is absent keeps the host's value.
 */
#include "app/scene_file/scene_reading.h"
#include "sdk/host.h"

namespace {

bool ReadRendererName(const JsonField& field, SceneReading& scene, std::string* error) {
  std::string renderer;
  if (!ReadUtf8Text(field, &renderer, error)) return false;
  RenderSettings& settings = scene.host.renderSettings;
  // Only these two names are known; any other text is refused with both choices named.
  if (renderer == "ray tracer") {
    settings.current = RendererKind::RayTracer;
  } else if (renderer == "default") {
    settings.current = RendererKind::Default;
  } else {
    return Refuse(field, "unknown renderer \"" + renderer + "\" (expected \"ray tracer\" or \"default\")", error);
  }
  return true;
}

}  // namespace

// "renderer": the current renderer's name, or an object of the name and the ray tracer's light
// transport and sampling settings.
bool ReadRenderer(const JsonField& field, SceneReading& scene, std::string* error) {
  // A value that is not an object is taken as a bare name, and the name reader refuses anything
  // that is not text.
  if (!field.value.isObject()) return ReadRendererName(field, scene, error);
  if (!CheckObject(field,
                   {"name", "gi", "maxDepth", "minSamples", "maxSamples", "noiseThreshold", "timeLimit", "denoise"},
                   error)) {
    return false;
  }
  if (field.Has("name") && !ReadRendererName(field.Member("name"), scene, error)) return false;
  // The ray tracer's: the only renderer that renders, whichever is current.
  RendererProperties& p = scene.host.renderSettings.rayTracer;
  if (field.Has("gi") && !ReadBool(field.Member("gi"), &p.gi, error)) return false;
  if (field.Has("maxDepth") && !ReadIntInRange(field.Member("maxDepth"), 1, 1000, &p.maxDepth, error)) return false;
  if (field.Has("minSamples") && !ReadIntInRange(field.Member("minSamples"), 1, 65536, &p.minSamples, error)) {
    return false;
  }
  if (field.Has("maxSamples") && !ReadIntInRange(field.Member("maxSamples"), 1, 65536, &p.maxSamples, error)) {
    return false;
  }
  // This runs after both counts are read, so an absent count is compared at the host's current
  // value. For example, a minimum of 64 given alone against a host maximum of 16 is refused at
  // "minSamples".
  if (p.maxSamples < p.minSamples) {
    return Refuse(field.Has("maxSamples") ? field.Member("maxSamples") : field.Member("minSamples"),
                  "the maximum samples must be at least the minimum", error);
  }
  if (field.Has("noiseThreshold") && !ReadFloatInRange(field.Member("noiseThreshold"), 0, 1, &p.noiseThreshold, error)) {
    return false;
  }
  // The time limit may be 0 and is capped at one million.
  if (field.Has("timeLimit") && !ReadFloatInRange(field.Member("timeLimit"), 0, 1e6f, &p.timeLimit, error)) {
    return false;
  }
  if (field.Has("denoise") && !ReadBool(field.Member("denoise"), &p.denoise, error)) return false;
  return true;
}
