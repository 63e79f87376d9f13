// The node tree, and the active viewport.
#include <set>

#include "app/scene_file/scene_reading.h"
#include "host/scene/scene_builder.h"
#include "sdk/host.h"

namespace {

// [red, green, blue] of 0 to 255, packed as the host keeps wire colours.
bool ReadWireColor(const JsonField& field, unsigned long* color, std::string* error) {
  // The array must hold exactly three elements, each in 0 to 255, so the three shifted bytes never
  // overlap; red takes the low byte. For example, [255, 128, 0] packs to 255 | 128 << 8 =
  // 0x0080FF.
  if (!field.value.isArray() || field.value.size() != 3) return Refuse(field, "expected [red, green, blue]", error);
  int parts[3];
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    // On the first part out of range this returns at once, and *color is left as it was.
    if (!ReadIntInRange(field.Element(i), 0, 255, &parts[i], error)) return false;
  }
  *color = static_cast<unsigned long>(parts[0]) | static_cast<unsigned long>(parts[1]) << 8 |
           static_cast<unsigned long>(parts[2]) << 16;
  return true;
}

// [{"time": T, "<valueKey>": ...}], times all different; readValue(field, time) takes each value.
template <class ReadValue>
bool ReadTimedList(const JsonField& field, const char* valueKey, ReadValue readValue, std::string* error) {
  if (!CheckArray(field, error)) return false;
  // Times seen so far in this list. readValue stores each value keyed by its time, so a repeated
  // time would overwrite the earlier value; it is refused here instead.
  std::set<int> times;
  for (Json::ArrayIndex i = 0; i < field.value.size(); ++i) {
    const JsonField entry = field.Element(i);
    int time = 0;
    // Only "time" and the value's key are allowed in an entry. The time is read before the value,
    // so a repeated time is reported even when that entry's value is also bad.
    if (!CheckObject(entry, {"time", valueKey}, error) || !ReadInt(entry.Member("time"), &time, error)) return false;
    if (!times.insert(time).second) return Refuse(entry.Member("time"), "time given twice", error);
    // The value member is checked explicitly, since an entry given only a time has nothing for
    // readValue to store.
    if (!entry.Has(valueKey)) return Refuse(entry.Member(valueKey), "missing", error);
    if (!readValue(entry.Member(valueKey), time)) return false;
  }
  // An empty list reads nothing and succeeds.
  return true;
}

bool ReadNode(const JsonField& field, INode* parent, SceneReading& scene, std::string* error) {
  if (!CheckObject(field,
                   {"name", "object", "material", "transform", "transformFrom", "evaluatesFrom", "hidden", "renderable",
                    "wireColor", "visibility", "children"},
                   error)) {
    return false;
  }
  std::wstring name;
  if (!ReadText(field.Member("name"), &name, error)) return false;
  // The node joins the host before its other members are checked, so a later refusal leaves a
  // partly filled node in place.
  INode* node = AddNode(scene.host, parent, name);
  // A node without object is a plain group: the exporter passes it by.
  if (field.Has("object") && !LookUp(field.Member("object"), scene.objects, "$.objects", &node->object, error)) {
    return false;
  }
  if (field.Has("material") &&
      !LookUp(field.Member("material"), scene.materials, "$.materials", &node->material, error)) {
    return false;
  }
  if (field.Has("transform") && !ReadMatrix(field.Member("transform"), &node->transform, error)) return false;
  // Each entry's matrix lands in node->transformFrom under that entry's time.
  if (field.Has("transformFrom") &&
      !ReadTimedList(
          field.Member("transformFrom"), "transform",
          [&](const JsonField& value, int time) { return ReadMatrix(value, &node->transformFrom[time], error); },
          error)) {
    return false;
  }
  // Each entry names an object that is looked up the same way as "object" and stored in
  // node->evaluatedFrom under its time.
  if (field.Has("evaluatesFrom") && !ReadTimedList(
                                        field.Member("evaluatesFrom"), "object",
                                        [&](const JsonField& value, int time) {
                                          return LookUp(value, scene.objects, "$.objects", &node->evaluatedFrom[time],
                                                        error);
                                        },
                                        error)) {
    return false;
  }
  if (field.Has("hidden") && !ReadBool(field.Member("hidden"), &node->hidden, error)) return false;
  if (field.Has("renderable") && !ReadBool(field.Member("renderable"), &node->renderable, error)) return false;
  if (field.Has("wireColor") && !ReadWireColor(field.Member("wireColor"), &node->wireColor, error)) return false;
  if (field.Has("visibility") && !ReadFloatInRange(field.Member("visibility"), 0, 1, &node->visibility, error)) {
    return false;
  }
  // Children recurse through ReadNodes with this node as their parent, one call level per tree
  // level. The parser's nesting limit bounds that depth.
  if (field.Has("children")) return ReadNodes(field.Member("children"), scene, error, node);
  return true;
}

}  // namespace

// Nodes are added in array order, and the first failure stops the loop. Nodes already added stay
// in the host.
bool ReadNodes(const JsonField& field, SceneReading& scene, std::string* error, INode* parent) {
  if (!CheckArray(field, error)) return false;
  for (Json::ArrayIndex i = 0; i < field.value.size(); ++i) {
    if (!ReadNode(field.Element(i), parent, scene, error)) return false;
  }
  return true;
}

bool ReadViewport(const JsonField& field, SceneReading& scene, std::string* error) {
  if (!CheckObject(field, {"placement", "fov", "focalDistance"}, error)) return false;
  ViewExp& viewport = scene.host.GetActiveViewExp();
  if (field.Has("placement")) {
    Matrix3 placement;
    if (!ReadMatrix(field.Member("placement"), &placement, error)) return false;
    // The host keeps the inverse, world to view; a flat placement has none.
    const Point3 x = placement.rows[0], y = placement.rows[1], z = placement.rows[2];
    // The scalar triple product of the three axis rows is the determinant of their 3x3 part. For
    // example, rows (1,0,0), (0,1,0) and (0,0,0) give 0 and are refused before Inverse is asked
    // for.
    if (DotProd(CrossProd(x, y), z) == 0) return Refuse(field.Member("placement"), "cannot be inverted", error);
    viewport.affineTM = Inverse(placement);
  }
  float fovDegrees = 0;
  if (field.Has("fov")) {
    // When "fov" is absent, viewport.fov keeps its value. Otherwise 90 degrees, say, becomes about
    // 1.5708 radians.
    if (!ReadFloatInRange(field.Member("fov"), 0.001f, 179.999f, &fovDegrees, error)) return false;
    viewport.fov = fovDegrees * kRadiansPerDegree;
  }
  // The focal distance is written straight into the viewport, with no range check.
  return !field.Has("focalDistance") || ReadFloat(field.Member("focalDistance"), &viewport.focalDistance, error);
}
