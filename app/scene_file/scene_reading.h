// The parts of reading a scene description, one per top-level member; shared by the reader's
// own files only. Textures come first, as materials name them, then materials, objects, nodes.
#pragma once

#include <map>
#include <string>

#include "app/scene_file/json_fields.h"

class INode;
class Interface;
class Mesh;
class Mtl;
class Object;
class Texmap;

// Files give angles in degrees; the host keeps radians.
constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

// What has been read so far: the host being built and the elements by their identifiers.
struct SceneReading {
  Interface& host;
  std::string sceneFolder;  // ends in '/', or empty
  std::map<std::string, Texmap*> textures;
  std::map<std::string, Mtl*> materials;
  std::map<std::string, Object*> objects;
};

// The element that a reference (a text) names in `table`; `tableName` is the table's path for
// the refusal ("$.materials").
template <class T>
bool LookUp(const JsonField& reference, const std::map<std::string, T*>& table, const char* tableName, T** found,
            std::string* error) {
  std::string id;
  if (!ReadUtf8Text(reference, &id, error)) return false;
  auto entry = table.find(id);
  if (entry == table.end()) return Refuse(reference, "no \"" + id + "\" in " + tableName, error);
  *found = entry->second;
  return true;
}

// A file name as the host keeps it: relative names are the scene file's own and start from its
// folder; names absolute on this system or on the machine the scene was made on ("C:\\maps",
// "\\\\server\\maps") stay as they are (material_reading.cpp).
std::string SceneFileName(const SceneReading& scene, const std::string& name);

// The element's "name", else its identifier.
bool ReadElementName(const JsonField& field, const std::string& id, std::wstring* name, std::string* error);

bool ReadMesh(const JsonField& field, Mesh* mesh, std::string* error);
bool ReadTextures(const JsonField& field, SceneReading& scene, std::string* error);
bool ReadMaterials(const JsonField& field, SceneReading& scene, std::string* error);
bool ReadObjects(const JsonField& field, SceneReading& scene, std::string* error);
// The nodes in order, each under parent (the root when it is nullptr) with its children.
bool ReadNodes(const JsonField& field, SceneReading& scene, std::string* error, INode* parent = nullptr);
bool ReadViewport(const JsonField& field, SceneReading& scene, std::string* error);
// A light object of the given name (light_reading.cpp).
bool ReadLight(const JsonField& field, SceneReading& scene, const std::wstring& name, Object** object,
               std::string* error);
// The environment's background colour, [r, g, b], or the name of its equirectangular map.
bool ReadEnvironment(const JsonField& field, SceneReading& scene, std::string* error);
// "exposure": stops, or "auto", for the ray tracer.
bool ReadExposure(const JsonField& field, SceneReading& scene, std::string* error);
// "renderer": which of the host's two renderers is current.
bool ReadRenderer(const JsonField& field, SceneReading& scene, std::string* error);
