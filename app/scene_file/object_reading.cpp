// Objects of each super class: geometry with one or several render meshes, shapes, cameras,
// lights and helpers. Nodes reference them by identifier, so one object may have many instances.
#include <memory>

#include "app/scene_file/scene_reading.h"
#include "host/scene/scene_builder.h"
#include "sdk/host.h"

namespace {

bool ReadGeometry(const JsonField& field, SceneReading& scene, const std::wstring& name, Object** object,
                  std::string* error) {
  if (!CheckObject(field, {"type", "name", "renderable", "mesh", "meshes"}, error)) return false;
  // The comparison is true both when neither member is given and when both are, so each of those
  // cases is refused.
  if (field.Has("mesh") == field.Has("meshes")) {
    return Refuse(field, "expected exactly one of \"mesh\", \"meshes\"", error);
  }
  if (field.Has("mesh")) {
    Mesh mesh;
    // The mesh is read into a local and handed to the host only once it is complete, so a refused
    // mesh adds nothing.
    if (!ReadMesh(field.Member("mesh"), &mesh, error)) return false;
    *object = AddMeshObject(scene.host, name, std::move(mesh));
    return true;
  }
  // Several render meshes: what a scatter or a particle system gives the renderer.
  const JsonField meshes = field.Member("meshes");
  if (!CheckArray(meshes, error)) return false;
  // An empty "meshes" array is refused rather than making an object with no mesh.
  if (meshes.value.empty()) return Refuse(meshes, "expected at least one mesh", error);
  // The object is owned by the unique_ptr until AddObject takes it. If any mesh fails, the partly
  // read object is freed and never reaches the host.
  auto multi = std::make_unique<MultiMeshObject>(name);
  multi->meshes.resize(meshes.value.size());
  for (Json::ArrayIndex i = 0; i < meshes.value.size(); ++i) {
    if (!ReadMesh(meshes.Element(i), &multi->meshes[i], error)) return false;
  }
  *object = AddObject(scene.host, std::move(multi));
  return true;
}

bool ReadCamera(const JsonField& field, SceneReading& scene, const std::wstring& name, Object** object,
                std::string* error) {
  if (!CheckObject(field, {"type", "name", "renderable", "fov", "targetDistance"}, error)) return false;
  // These defaults apply when a member is absent: 45 degrees and a target distance of 100.
  float fovDegrees = 45, targetDistance = 100;
  // The host's cameras take any angle short of a straight one.
  if (field.Has("fov") && !ReadFloatInRange(field.Member("fov"), 0.001f, 179.999f, &fovDegrees, error)) return false;
  if (field.Has("targetDistance") && !ReadFloat(field.Member("targetDistance"), &targetDistance, error)) return false;
  *object = AddObject(scene.host, std::make_unique<CameraObject>(name, fovDegrees * kRadiansPerDegree, targetDistance));
  return true;
}

bool ReadObject(const JsonField& field, const std::string& id, SceneReading& scene, Object** object,
                std::string* error) {
  std::string type;
  std::wstring name;
  if (!field.value.isObject()) return Refuse(field, "expected an object", error);
  // The type is read before the name. The name falls back to the identifier when "name" is absent.
  if (!ReadUtf8Text(field.Member("type"), &type, error) || !ReadElementName(field, id, &name, error)) return false;
  if (type == "geometry") {
    if (!ReadGeometry(field, scene, name, object, error)) return false;
  } else if (type == "camera") {
    if (!ReadCamera(field, scene, name, object, error)) return false;
  } else if (type == "light") {
    if (!ReadLight(field, scene, name, object, error)) return false;
  } else if (type == "shape" || type == "helper") {
    // Shapes and helpers carry no data of their own, so only the three common members are allowed.
    if (!CheckObject(field, {"type", "name", "renderable"}, error)) return false;
    // Shapes are geometry to the host, but render no mesh for the exporter.
    if (type == "shape") {
      *object = AddObject(scene.host, std::make_unique<GeomObject>(name, SHAPE_CLASS_ID));
    } else {
      *object = AddObject(scene.host, std::make_unique<Object>(HELPER_CLASS_ID, name));
    }
  } else {
    return Refuse(field.Member("type"),
                  "unknown object type \"" + type + "\" (expected geometry, shape, camera, light or helper)", error);
  }
  // Every branch that reaches here has set *object, so "renderable" is applied to the object just
  // made.
  return !field.Has("renderable") || ReadBool(field.Member("renderable"), &(*object)->renderable, error);
}

}  // namespace

bool ReadObjects(const JsonField& field, SceneReading& scene, std::string* error) {
  if (!field.value.isObject()) return Refuse(field, "expected an object of objects by identifier", error);
  for (const std::string& id : field.value.getMemberNames()) {
    Object* object = nullptr;
    if (!ReadObject(field.Member(id), id, scene, &object, error)) return false;
    // The object is recorded only after it has been read in full. Identifiers cannot repeat,
    // because the parser rejects duplicate keys.
    scene.objects[id] = object;
  }
  return true;
}
