/*
 * Builds the JSON scene description for one export from its records and writes it to disk with CR
 * LF line ends. BuildSceneDocument fills each top-level section from one helper: vertex layouts,
 * textures when there are any, materials plus a fixed error material, mesh byte ranges into
 * "mesh.bin", cameras, and a single layer of nodes. Meshes are visited in the order the mesh file
 * was appended, because each entry's offset is the running sum of the byte counts before it. Split
 * meshes and multi-material nodes give one entry per part.
 */
#include "core/write/scene_document.h"

#include "base/files.h"
#include "base/text.h"
#include "core/model/name_suffix.h"
#include "core/write/buffer_writer.h"
#include "package/json_text.h"

namespace {

// Reals are written from the host's 32-bit floats, widened exactly.
Json::Value Real(float value) { return Json::Value(static_cast<double>(value)); }

// Three reals in x, y, z order, used for diffuse colours and for a camera's eye and view.
Json::Value RealArray(Point3 p) {
  Json::Value array(Json::arrayValue);
  array.append(Real(p.x));
  array.append(Real(p.y));
  array.append(Real(p.z));
  return array;
}

Json::Value Attribute(int index, int size) {
  Json::Value attribute;
  attribute["index"] = index;
  attribute["size"] = size;
  return attribute;
}

// Declares two vertex layouts. "vf28" puts position in slot 0 and normal in slot 1, with 3
// components each. "vf30" is written only when asked for: it is a copy of "vf28" plus a
// 2-component texture coordinate in slot 2. MeshEntry chooses between the two names from each
// mesh's hasTexCoords.
Json::Value Attributes(bool withTexCoords) {
  Json::Value vf28;
  vf28["primitive"] = "triangles";
  vf28["POSITION"] = Attribute(0, 3);
  vf28["NORMAL"] = Attribute(1, 3);
  Json::Value attributes;
  attributes["vf28"] = vf28;
  if (withTexCoords) {
    Json::Value vf30 = vf28;
    vf30["TEXCOORD_0"] = Attribute(2, 2);
    attributes["vf30"] = vf30;
  }
  return attributes;
}

// Objects are keyed by the entry's texture key, the same key that material records name in
// diffuseTexture; a repeated key replaces the earlier object.
Json::Value Textures(const std::vector<TextureEntry>& textures) {
  Json::Value out;
  for (const TextureEntry& entry : textures) {
    Json::Value texture;
    // The service reads every texture as "rgb", also PNG files with alpha.
    texture["format"] = "rgb";
    texture["mipmap"] = true;
    texture["repeat"] = true;
    texture["uri"] = WideToUtf8(entry.uri);
    out[WideToUtf8(entry.key)] = texture;
  }
  return out;
}

// Only a material with a texture key gets diffuseTexture and the four uvtransform reals; any other
// material carries just its opacity and diffuse colour.
Json::Value Material(const MaterialRecord& record) {
  Json::Value material;
  // "transparent" is an opacity: 1 for an opaque material.
  material["transparent"] = Real(record.shownOpacity);
  material["diffuse"] = RealArray(record.diffuse);
  if (!record.textureKey.empty()) {
    material["diffuseTexture"] = WideToUtf8(record.textureKey);
    Json::Value uv(Json::arrayValue);
    for (float value : record.uvTransform) uv.append(Real(value));
    material["uvtransform"] = uv;
  }
  return material;
}

// The fixed error material has diffuse (1, 0, 0) and opacity 1, and scene nodes whose part has no
// sub-material point to it. Materials are keyed by name, so when two records share a name only the
// one written last remains.
Json::Value Materials(const std::vector<std::unique_ptr<MaterialRecord>>& materials) {
  Json::Value out;
  Json::Value error;
  error["diffuse"] = Json::arrayValue;
  error["diffuse"].append(1);
  error["diffuse"].append(0);
  error["diffuse"].append(0);
  error["transparent"] = 1;
  out["ErrorMaterial"] = error;
  for (const auto& record : materials) {
    // A multi/sub-object material is written through its sub-materials only.
    if (record->subMaterials.empty()) {
      out[WideToUtf8(record->name)] = Material(*record);
      continue;
    }
    for (const auto& [slot, sub] : record->subMaterials) out[WideToUtf8(sub.name)] = Material(sub);
  }
  return out;
}

// Offsets are added up in 64 bits; the walk refuses a buffer that passes the format's 32 bits.
Json::Value MeshEntry(const MeshRecord& mesh, int64_t offset) {
  Json::Value entry;
  entry["vertices"]["byteLength"] = mesh.vertexBytes;
  entry["vertices"]["byteOffset"] = Json::Int64{offset};
  entry["indices"]["byteLength"] = mesh.indexBytes;
  entry["indices"]["byteOffset"] = Json::Int64{offset + mesh.vertexBytes};
  // The width "mesh.bin" was written with.
  const int width = IndexWidth(mesh.vertexCount);
  // Only widths 1 and 2 have their own names; every other width is written as "int".
  entry["indexType"] = width == 1 ? "byte" : width == 2 ? "short" : "int";
  entry["attribute"] = mesh.hasTexCoords ? "vf30" : "vf28";
  return entry;
}

// In the order of "mesh.bin": each record, or each of its parts.
Json::Value Meshes(const std::vector<std::unique_ptr<MeshRecord>>& meshes) {
  Json::Value out(Json::objectValue);
  int64_t offset = 0;
  // Each call records the current offset and then advances it past both blocks; parts of 100 + 60
  // and 200 + 90 bytes get offsets 0 and 160.
  auto add = [&](const MeshRecord& mesh) {
    out[WideToUtf8(mesh.name)] = MeshEntry(mesh, offset);
    offset += int64_t{mesh.vertexBytes} + mesh.indexBytes;
  };
  for (const auto& record : meshes) {
    if (record->parts.empty()) {
      add(*record);
    } else {
      for (const MeshRecord& part : record->parts) add(part);
    }
  }
  return out;
}

// Twelve reals: the matrix's rows 0 to 3, each as x, y, z.
Json::Value Transform(const Matrix3& tm) {
  Json::Value transform(Json::arrayValue);
  for (int row = 0; row < 4; ++row) {
    Point3 p = tm.GetRow(row);
    transform.append(Real(p.x));
    transform.append(Real(p.y));
    transform.append(Real(p.z));
  }
  return transform;
}

// One counter is shared by every node and part and goes up once per node object written, and it is
// passed to WithSuffix to form each key.
Json::Value SceneNodes(const std::vector<ExportNode>& nodes) {
  Json::Value out(Json::objectValue);
  int counter = 0;
  for (const ExportNode& entry : nodes) {
    const std::wstring& name = entry.name;
    if (!entry.isMultiMaterial) {
      Json::Value node;
      node["material"] = WideToUtf8(entry.material->name);
      node["mesh"] = WideToUtf8(entry.mesh->name);
      node["transform"] = Transform(entry.transform);
      out[WideToUtf8(WithSuffix(name, counter++))] = node;
      continue;
    }
    // One node object per part; a part without sub-material shows the error material.
    for (const MeshRecord& part : entry.mesh->parts) {
      // Parts find their sub-material by material ID, and each part names its own mesh entry
      // rather than the record's.
      auto sub = entry.material->subMaterials.find(part.materialId);
      Json::Value node;
      node["material"] = sub != entry.material->subMaterials.end() ? WideToUtf8(sub->second.name) : "ErrorMaterial";
      node["mesh"] = WideToUtf8(part.name);
      node["transform"] = Transform(entry.transform);
      out[WideToUtf8(WithSuffix(name, counter++, part.materialId))] = node;
    }
  }
  return out;
}

// All nodes go into one visible layer named "Workset1".
Json::Value Scene(const std::vector<ExportNode>& nodes) {
  Json::Value layer;
  layer["nodes"] = SceneNodes(nodes);
  layer["visible"] = true;
  Json::Value scene;
  scene["layers"]["Workset1"] = layer;
  // Coordinates stay in the host's units; the service is told feet at scale 1 regardless.
  scene["scaling"] = 1;
  scene["unit"] = "feet";
  return scene;
}

// Views are keyed by name, so a repeated view name keeps only the last one.
Json::Value Cameras(const std::vector<CameraView>& cameraViews) {
  Json::Value views(Json::objectValue);
  for (const CameraView& view : cameraViews) {
    Json::Value value;
    value["distance"] = Real(view.distance);
    value["eye"] = RealArray(view.eye);
    value["fov"] = Real(view.fov);
    value["view"] = RealArray(view.view);
    views[WideToUtf8(view.name)] = value;
  }
  Json::Value camera;
  camera["views"] = views;
  return camera;
}

}  // namespace

Json::Value BuildSceneDocument(const SceneRecords& records, const char* version) {
  Json::Value document;
  // The "vf30" layout and the textures section appear only when at least one texture entry exists.
  document["attributes"] = Attributes(!records.textures.empty());
  if (!records.textures.empty()) document["textures"] = Textures(records.textures);
  document["materials"] = Materials(records.materials);
  document["meshes"] = Meshes(records.meshes);
  document["camera"] = Cameras(records.views);
  document["scene"] = Scene(records.nodes);
  document["version"] = version;
  document["source"] = WideToUtf8(records.sourceName);
  return document;
}

// Every "\n" gets a "\r" before it. The extra sixteenth in the reserve is only a capacity hint:
// 1600 bytes reserve 1700, and longer output simply grows the string.
bool WriteSceneDocumentFile(const std::wstring& path, const Json::Value& document) {
  std::string text = StyledJsonText(document);
  std::string crlf;
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return WriteWholeFile(path, crlf);
}
