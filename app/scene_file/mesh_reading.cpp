// Meshes: explicit vertex and face lists, or the host's box and sphere, each with optional
// smoothing groups, material IDs, texture coordinates and specified normals.
#include "app/scene_file/scene_reading.h"
#include "host/scene/scene_builder.h"
#include "sdk/mesh.h"

namespace {

// The vertex list is sized from the array first, then filled in order. A malformed point is
// refused at its own index path.
bool ReadVertices(const JsonField& field, Mesh* mesh, std::string* error) {
  if (!CheckArray(field, error)) return false;
  mesh->verts.resize(field.value.size());
  for (Json::ArrayIndex i = 0; i < field.value.size(); ++i) {
    if (!ReadPoint3(field.Element(i), &mesh->verts[i], error)) return false;
  }
  return true;
}

bool ReadFaces(const JsonField& field, Mesh* mesh, std::string* error) {
  if (!CheckArray(field, error)) return false;
  // Faces are checked against the vertex count, so ReadVertices must run first. With 8 vertices,
  // for example, a face [0, 7, 8] is refused for index 8.
  const auto vertexCount = static_cast<uint32_t>(mesh->verts.size());
  mesh->faces.resize(field.value.size());
  for (Json::ArrayIndex i = 0; i < field.value.size(); ++i) {
    if (!ReadTriangle(field.Element(i), vertexCount, "vertices", mesh->faces[i].v, error)) return false;
  }
  return true;
}

// [length, width, height]: the host's box, its base centred on the origin.
bool ReadBox(const JsonField& field, Mesh* mesh, std::string* error) {
  float size[3];
  if (!ReadNumbers(field, 3, size, "[length, width, height]", error)) return false;
  *mesh = MakeBoxMesh(size[0], size[1], size[2]);
  return true;
}

bool ReadSphere(const JsonField& field, Mesh* mesh, std::string* error) {
  if (!CheckObject(field, {"radius", "segments"}, error)) return false;
  float radius = 0;
  // 24 segments unless "segments" gives a count from 4 to 1024.
  int segments = 24;
  // The radius is any float that ReadFloat accepts; no range is checked here.
  if (!ReadFloat(field.Member("radius"), &radius, error)) return false;
  // Enough for any smooth prop; more would only make the file's meshes huge.
  if (field.Has("segments") && !ReadIntInRange(field.Member("segments"), 4, 1024, &segments, error)) return false;
  *mesh = MakeSphereMesh(radius, segments);
  return true;
}

// One value for every face, or a list with one value per face.
template <class Apply>
bool ReadPerFace(const JsonField& field, size_t faceCount, uint32_t maximum, Apply apply, std::string* error) {
  auto readOne = [&](const JsonField& item, uint32_t* value) {
    if (!ReadUInt32(item, value, error)) return false;
    // Each value must be an unsigned 32-bit number no greater than maximum. On failure the refusal
    // names the allowed range.
    return *value <= maximum || Refuse(item, "expected a whole number from 0 to " + std::to_string(maximum), error);
  };
  // A single value, e.g. "smoothing": 1, is applied to every face. With zero faces nothing is
  // applied.
  if (!field.value.isArray()) {
    uint32_t value = 0;
    if (!readOne(field, &value)) return false;
    for (size_t f = 0; f < faceCount; ++f) apply(f, value);
    return true;
  }
  // A list must match the face count exactly: three values for four faces are refused, and the
  // refusal names 4.
  if (field.value.size() != faceCount) {
    return Refuse(field, "expected one value per face (" + std::to_string(faceCount) + ")", error);
  }
  for (Json::ArrayIndex f = 0; f < field.value.size(); ++f) {
    uint32_t value = 0;
    if (!readOne(field.Element(f), &value)) return false;
    apply(f, value);
  }
  return true;
}

bool ReadTextureCoordinates(const JsonField& field, Mesh* mesh, std::string* error) {
  const JsonField vertices = field.Member("textureVertices");
  const JsonField faces = field.Member("textureFaces");
  if (!CheckArray(vertices, error) || !CheckArray(faces, error)) return false;
  // There must be one texture face per geometric face, but the texture vertex list may have any
  // length. Its indices are checked against that list's own size.
  if (faces.value.size() != mesh->faces.size()) {
    return Refuse(faces, "expected one texture face per face (" + std::to_string(mesh->faces.size()) + ")", error);
  }
  mesh->tVerts.resize(vertices.value.size());
  for (Json::ArrayIndex i = 0; i < vertices.value.size(); ++i) {
    if (!ReadUVW(vertices.Element(i), &mesh->tVerts[i], error)) return false;
  }
  const auto count = static_cast<uint32_t>(mesh->tVerts.size());
  mesh->tvFace.resize(faces.value.size());
  for (Json::ArrayIndex i = 0; i < faces.value.size(); ++i) {
    if (!ReadTriangle(faces.Element(i), count, "texture vertices", mesh->tvFace[i].t, error)) return false;
  }
  return true;
}

// Explicit normals chosen per face corner; the faces it lists are the mesh's first ones.
bool ReadNormals(const JsonField& field, Mesh* mesh, std::string* error) {
  if (!CheckObject(field, {"normals", "faces"}, error)) return false;
  const JsonField normals = field.Member("normals");
  const JsonField faces = field.Member("faces");
  if (!CheckArray(normals, error) || !CheckArray(faces, error)) return false;
  // An empty normal list is refused, since no face corner could index it.
  if (normals.value.empty()) return Refuse(normals, "expected at least one normal", error);
  // Fewer faces than the mesh has are allowed: the i-th listed face gives the normals for mesh
  // face i, and later faces get no entry.
  if (faces.value.size() > mesh->faces.size()) {
    return Refuse(faces, "more faces than the mesh has (" + std::to_string(mesh->faces.size()) + ")", error);
  }
  MeshNormalSpec spec;
  spec.normals.resize(normals.value.size());
  for (Json::ArrayIndex i = 0; i < normals.value.size(); ++i) {
    if (!ReadPoint3(normals.Element(i), &spec.normals[i], error)) return false;
  }
  const auto count = static_cast<uint32_t>(spec.normals.size());
  for (Json::ArrayIndex i = 0; i < faces.value.size(); ++i) {
    uint32_t corners[3];
    if (!ReadTriangle(faces.Element(i), count, "normals", corners, error)) return false;
    spec.faceNormals.push_back(
        {static_cast<int>(corners[0]), static_cast<int>(corners[1]), static_cast<int>(corners[2])});
  }
  // The spec is built aside and moved in only after everything in it has been read, so a refusal
  // leaves normalSpec as it was.
  mesh->normalSpec = std::move(spec);
  return true;
}

}  // namespace

bool ReadMesh(const JsonField& field, Mesh* mesh, std::string* error) {
  if (!CheckObject(field,
                   {"vertices", "faces", "box", "sphere", "smoothing", "materialIds", "textureVertices", "textureFaces",
                    "normals"},
                   error)) {
    return false;
  }
  // Each Has counts as 0 or 1. Giving both "box" and "sphere" sums to 2 and is refused, and so is
  // a mesh that gives none of the three.
  const int sources = field.Has("vertices") + field.Has("box") + field.Has("sphere");
  if (sources != 1) return Refuse(field, "expected exactly one of \"vertices\", \"box\", \"sphere\"", error);

  *mesh = Mesh{};
  if (field.Has("vertices")) {
    // Explicit vertices need explicit faces; the refusal points at the missing "faces".
    if (!field.Has("faces")) return Refuse(field.Member("faces"), "missing", error);
    if (!ReadVertices(field.Member("vertices"), mesh, error) || !ReadFaces(field.Member("faces"), mesh, error)) {
      return false;
    }
  } else {
    // The host's primitives bring their own faces and texture coordinates.
    for (const char* own : {"faces", "textureVertices", "textureFaces"}) {
      // These members would describe faces and texture coordinates that the primitive already has.
      if (field.Has(own)) return Refuse(field.Member(own), "not allowed with a box or sphere", error);
    }
    if (field.Has("box") && !ReadBox(field.Member("box"), mesh, error)) return false;
    if (field.Has("sphere") && !ReadSphere(field.Member("sphere"), mesh, error)) return false;
  }

  // Smoothing masks may use all 32 bits. They are read after the faces exist, so ReadPerFace
  // checks against the final face count.
  if (field.Has("smoothing") && !ReadPerFace(
                                    field.Member("smoothing"), mesh->faces.size(), 0xFFFFFFFFu,
                                    [&](size_t f, uint32_t mask) { mesh->faces[f].smGroup = mask; }, error)) {
    return false;
  }
  // Material IDs are capped at 0xFFFF before the cast to MtlID.
  if (field.Has("materialIds") &&
      !ReadPerFace(
          field.Member("materialIds"), mesh->faces.size(), 0xFFFFu,
          [&](size_t f, uint32_t id) { mesh->faces[f].setMatID(static_cast<MtlID>(id)); }, error)) {
    return false;
  }
  // Two differing bools mean that exactly one of the pair was given; the refusal points at the one
  // that is absent.
  if (field.Has("textureVertices") != field.Has("textureFaces")) {
    const char* missing = field.Has("textureVertices") ? "textureFaces" : "textureVertices";
    return Refuse(field.Member(missing), "missing (texture vertices and faces come together)", error);
  }
  if (field.Has("textureVertices") && !ReadTextureCoordinates(field, mesh, error)) return false;
  // Normals come last because ReadNormals bounds its face list by mesh->faces.
  if (field.Has("normals") && !ReadNormals(field.Member("normals"), mesh, error)) return false;
  return true;
}
