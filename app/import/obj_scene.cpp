// The model as Assimp's scene, after the triangulation the Assimp path asks for: one vertex per
// face corner, quads cut from their concave corner where they have one, larger polygons cut
// into ears in their own plane, line statements into segments and point statements into points.
#include <assimp/scene.h>

#include <cmath>
#include <memory>

#include "app/import/obj_model.h"

namespace {

aiVector3D Vec(const ObjVector& v) { return {v.x, v.y, v.z}; }

struct Triangle {
  uint32_t a, b, c;  // corners of the face, 0-based within it
};

// Assimp's rule for quads: a quad has at most one concave corner, and a fan from it covers the
// quad; a convex quad fans from its first corner.
void CutQuad(const aiVector3D* p, std::vector<Triangle>& out) {
  uint32_t start = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const aiVector3D& v = p[i];
    aiVector3D left = p[(i + 3) % 4] - v, diagonal = p[(i + 2) % 4] - v, right = p[(i + 1) % 4] - v;
    left.Normalize();
    diagonal.Normalize();
    right.Normalize();
    const float angle = std::acos(left * diagonal) + std::acos(right * diagonal);
    if (angle > AI_MATH_PI_F) {
      start = i;
      break;
    }
  }
  out.push_back({start, (start + 1) % 4, (start + 2) % 4});
  out.push_back({start, (start + 2) % 4, (start + 3) % 4});
}

// Twice the signed area of the triangle, in double precision as Assimp computes it.
double Area2(const aiVector2D& a, const aiVector2D& b, const aiVector2D& c) {
  return 0.5 * (a.x * (double(c.y) - b.y) + b.x * (double(a.y) - c.y) + c.x * (double(b.y) - a.y));
}

// Strictly inside, by barycentric coordinates; a degenerate triangle holds no point.
bool PointInTriangle(const aiVector2D& p0, const aiVector2D& p1, const aiVector2D& p2, const aiVector2D& pp) {
  const aiVector2D v0 = p1 - p0, v1 = p2 - p0, v2 = pp - p0;
  const double dot00 = v0 * v0, dot11 = v1 * v1, dot01 = v0 * v1, dot02 = v0 * v2, dot12 = v1 * v2;
  const double denominator = dot11 * dot00 - dot01 * dot01;
  if (denominator == 0.0) return false;
  const double u = (dot11 * dot02 - dot01 * dot12) / denominator;
  const double v = (dot00 * dot12 - dot01 * dot02) / denominator;
  return u > 0 && v > 0 && u + v < 1;
}

// Assimp's triangulation of a polygon of five corners or more, step for step so that the host gets
// the same triangles: projected onto the plane its Newell normal faces most, ears are cut
// walking forward from the last corner; where no ear is found (a polygon crossing itself) the
// corners left are given up, as Assimp gives them up.
void CutPolygon(const aiVector3D* p, uint32_t n, std::vector<Triangle>& out) {
  aiVector3D normal(0, 0, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const aiVector3D& a = p[i];
    const aiVector3D& b = p[(i + 1) % n];
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
  }
  const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
  unsigned ac = 0, bc = 1;  // the projection onto XY
  float inverse = normal.z;
  if (ax > ay) {
    if (ax > az) {
      ac = 1;
      bc = 2;
      inverse = normal.x;
    }
  } else if (ay > az) {
    ac = 2;
    bc = 0;
    inverse = normal.y;
  }
  if (inverse < 0.f) std::swap(ac, bc);

  std::vector<aiVector2D> flat(n);
  std::vector<bool> done(n, false);
  for (uint32_t i = 0; i < n; ++i) flat[i] = aiVector2D(p[i][ac], p[i][bc]);

  uint32_t left = n, ear = 0, previous = n - 1, next = 0;
  while (left > 3) {
    int wrapped = 0;
    for (ear = next;; previous = ear, ear = next) {
      for (next = ear + 1; done[next >= n ? (next = 0) : next]; ++next) {
      }
      if (next < ear && ++wrapped == 2) break;
      const aiVector2D &p0 = flat[previous], &p1 = flat[ear], &p2 = flat[next];
      if (Area2(p0, p1, p2) > 0) continue;  // a reflex corner in Assimp's orientation
      uint32_t other = 0;
      for (; other < n; ++other) {
        const aiVector2D& q = flat[other];
        if (q != p1 && q != p2 && q != p0 && PointInTriangle(p0, p1, p2, q)) break;
      }
      if (other != n) continue;
      break;
    }
    if (wrapped == 2) return;
    out.push_back({previous, ear, next});
    done[ear] = true;
    --left;
  }
  uint32_t last[3], k = 0;
  for (uint32_t i = 0; i < n && k < 3; ++i) {
    if (!done[i]) last[k++] = i;
  }
  if (k == 3) out.push_back({last[0], last[1], last[2]});
}

struct MeshSize {
  uint64_t vertices = 0, faces = 0;
};

MeshSize SizeOf(const ObjMesh& mesh) {
  MeshSize size;
  for (const ObjFace& face : mesh.faces) {
    if (face.kind == ObjFaceKind::Point) {
      size.vertices += face.cornerCount;
      size.faces += face.cornerCount;
    } else if (face.kind == ObjFaceKind::Line) {
      if (face.cornerCount >= 2) {
        size.vertices += 2 * (face.cornerCount - 1);
        size.faces += face.cornerCount - 1;
      }
    } else {
      size.vertices += face.cornerCount;
      size.faces += face.cornerCount >= 3 ? face.cornerCount - 2 : 1;
    }
  }
  return size;
}

// The mesh flattened, spending the model's corners and faces; false where a corner names a
// position the file lacks. uvComponents: 3 where any of the file's texture coordinates has a
// third.
bool FlattenMesh(const ObjModel& model, ObjMesh& source, unsigned uvComponents, ObjFlatMesh& mesh, std::string* error) {
  const MeshSize size = SizeOf(source);
  if (size.vertices > kObjMaxCorners || size.faces > kObjMaxCorners) {
    *error = "a mesh of more vertices than Assimp holds";
    return false;
  }
  // Every position first: nothing is allocated for a file that names points it does not have.
  const int64_t positionCount = static_cast<int64_t>(model.positions.size());
  for (const ObjCorner& corner : source.corners) {
    if (corner.position < 0 || corner.position >= positionCount) {
      *error = "a face names vertex " + std::to_string(int64_t{corner.position} + 1) + " of " +
               std::to_string(positionCount);
      return false;
    }
  }

  mesh.name = source.name;
  mesh.material = source.material != kObjNoMaterial ? static_cast<unsigned>(source.material) : 0;
  mesh.vertexCount = static_cast<uint32_t>(size.vertices);
  // The vertices in the order the faces below number them: the corners themselves unless a line
  // repeats its inner corners, once per segment.
  bool anyLine = false;
  for (const ObjFace& face : source.faces) anyLine = anyLine || face.kind == ObjFaceKind::Line;
  if (!anyLine) {
    mesh.vertices = std::move(source.corners);
  } else {
    mesh.vertices.reserve(size.vertices);
    for (const ObjFace& face : source.faces) {
      const ObjCorner* corners = source.corners.data() + face.firstCorner;
      if (face.kind == ObjFaceKind::Line) {
        for (uint32_t i = 0; i + 1 < face.cornerCount; ++i) {
          mesh.vertices.push_back(corners[i]);
          mesh.vertices.push_back(corners[i + 1]);
        }
      } else {
        mesh.vertices.insert(mesh.vertices.end(), corners, corners + face.cornerCount);
      }
    }
    source.corners = std::vector<ObjCorner>();  // "= {}" would keep the memory
  }

  // A corner naming a normal or texture coordinate the file lacks drops that channel.
  mesh.withNormals = !model.normals.empty() && source.hasNormals;
  mesh.withUvs = !model.uvs.empty() && source.uvCount > 0;
  const int64_t normalCount = static_cast<int64_t>(model.normals.size());
  const int64_t uvCount = static_cast<int64_t>(model.uvs.size());
  for (const ObjCorner& corner : mesh.vertices) {
    if (corner.normal != kObjNoIndex && (corner.normal < 0 || corner.normal >= normalCount)) mesh.withNormals = false;
    if (corner.uv != kObjNoIndex && (corner.uv < 0 || corner.uv >= uvCount)) mesh.withUvs = false;
  }
  mesh.uvComponents = mesh.withUvs ? uvComponents : 0;

  bool allTriangles = true;
  for (const ObjFace& face : source.faces) {
    allTriangles = allTriangles && face.kind == ObjFaceKind::Polygon && face.cornerCount == 3;
  }
  mesh.faceCount = size.faces;
  if (allTriangles) {
    mesh.consecutiveTriangles = true;
    mesh.primitiveTypes = aiPrimitiveType_TRIANGLE;
    source.faces = std::vector<ObjFace>();
    return true;
  }
  mesh.faces.reserve(size.faces);
  uint32_t next = 0;
  std::vector<Triangle> triangles;
  std::vector<aiVector3D> polygon;
  auto add = [&mesh](std::initializer_list<uint32_t> vertices) {
    FlatFace face;
    std::copy(vertices.begin(), vertices.end(), face.v);
    mesh.faces.push_back(face);
  };
  for (const ObjFace& face : source.faces) {
    if (face.kind == ObjFaceKind::Point) {
      mesh.primitiveTypes |= aiPrimitiveType_POINT;
      for (uint32_t i = 0; i < face.cornerCount; ++i) add({next++});
      continue;
    }
    if (face.kind == ObjFaceKind::Line) {
      mesh.primitiveTypes |= aiPrimitiveType_LINE;
      for (uint32_t i = 0; i + 1 < face.cornerCount; ++i, next += 2) add({next, next + 1});
      continue;
    }
    const uint32_t first = next;
    next += face.cornerCount;
    if (face.cornerCount < 3) {
      // Assimp keeps a polygon of one or two corners as a point or a line.
      mesh.primitiveTypes |= face.cornerCount == 1 ? aiPrimitiveType_POINT : aiPrimitiveType_LINE;
      if (face.cornerCount == 1) add({first});
      else add({first, first + 1});
      continue;
    }
    mesh.primitiveTypes |= aiPrimitiveType_TRIANGLE;
    if (face.cornerCount == 3) {
      add({first, first + 1, first + 2});
      continue;
    }
    polygon.clear();
    for (uint32_t i = 0; i < face.cornerCount; ++i) {
      polygon.push_back(Vec(model.positions[static_cast<size_t>(mesh.vertices[first + i].position)]));
    }
    triangles.clear();
    if (face.cornerCount == 4) {
      CutQuad(polygon.data(), triangles);
    } else {
      CutPolygon(polygon.data(), face.cornerCount, triangles);
    }
    // An ear clipping that stopped short leaves fewer faces than counted.
    for (const Triangle& t : triangles) {
      if (mesh.faces.size() < size.faces) add({first + t.a, first + t.b, first + t.c});
    }
  }
  mesh.faceCount = mesh.faces.size();
  source.faces = std::vector<ObjFace>();
  source.corners = std::vector<ObjCorner>();
  return true;
}

aiVector3D ZeroOr(const std::vector<ObjVector>& values, int32_t index) {
  return index == kObjNoIndex ? aiVector3D() : Vec(values[static_cast<size_t>(index)]);
}

// The flat mesh's values and faces into Assimp's mesh; the flat mesh is spent.
void FillMesh(const ObjGeometry& geometry, ObjFlatMesh& source, aiMesh& mesh) {
  mesh.mNumVertices = source.vertexCount;
  mesh.mVertices = new aiVector3D[source.vertexCount];
  if (source.withNormals) mesh.mNormals = new aiVector3D[source.vertexCount];
  if (source.withUvs) {
    mesh.mTextureCoords[0] = new aiVector3D[source.vertexCount];
    mesh.mNumUVComponents[0] = source.uvComponents;
  }
  for (uint32_t v = 0; v < source.vertexCount; ++v) {
    const ObjCorner& corner = source.vertices[v];
    mesh.mVertices[v] = Vec(geometry.positions[static_cast<size_t>(corner.position)]);
    if (source.withNormals) mesh.mNormals[v] = ZeroOr(geometry.normals, corner.normal);
    if (source.withUvs) mesh.mTextureCoords[0][v] = ZeroOr(geometry.uvs, corner.uv);
  }
  source.vertices = std::vector<ObjCorner>();
  if (source.consecutiveTriangles) {
    for (size_t f = 0; f < source.faceCount; ++f) source.faces.push_back(ObjFaceAt(source, f));
  }
  FillAssimpFaces(source.faces, mesh);
  source.faces = std::vector<FlatFace>();
}

aiMaterial* BuildMaterial(const ObjMaterial& source) {
  auto* material = new aiMaterial;
  aiString name(source.name);
  material->AddProperty(&name, AI_MATKEY_NAME);
  const aiColor3D diffuse(source.diffuse.x, source.diffuse.y, source.diffuse.z);
  material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
  material->AddProperty(&source.opacity, 1, AI_MATKEY_OPACITY);
  if (!source.diffuseMap.empty()) {
    aiString map(source.diffuseMap);
    material->AddProperty(&map, AI_MATKEY_TEXTURE_DIFFUSE(0));
  }
  if (!source.opacityMap.empty()) {
    aiString map(source.opacityMap);
    material->AddProperty(&map, AI_MATKEY_TEXTURE_OPACITY(0));
  }
  return material;
}

template <class T>
T** NewArray(std::vector<T*>& items) {
  if (items.empty()) return nullptr;
  T** array = new T*[items.size()];
  std::copy(items.begin(), items.end(), array);
  return array;
}

}  // namespace

void ObjGeometryDeleter::operator()(ObjGeometry* geometry) const { delete geometry; }

ObjSceneApart ObjSceneOf(ObjModel& model, const std::string& fileName, std::string* error) {
  std::string reason;
  ScenePointer scene(new aiScene);
  scene->mRootNode = new aiNode(fileName);
  ObjGeometryPointer geometry(new ObjGeometry);

  std::vector<aiMesh*> meshes;
  std::vector<aiNode*> children;
  auto fail = [&](const std::string& why) {
    for (aiMesh* mesh : meshes) delete mesh;
    for (aiNode* child : children) delete child;
    if (error != nullptr) *error = why;
    return ObjSceneApart{};
  };
  unsigned uvComponents = 2;
  for (const ObjVector& uv : model.uvs) {
    if (uv.z != 0) uvComponents = 3;
  }
  for (const ObjObject& object : model.objects) {
    auto* node = new aiNode(object.name);
    children.push_back(node);
    std::vector<unsigned> nodeMeshes;
    for (size_t index : object.meshes) {
      ObjMesh& source = model.meshes[index];
      if (source.faces.empty()) continue;
      ObjFlatMesh flat;
      if (!FlattenMesh(model, source, uvComponents, flat, &reason)) return fail(reason);
      auto mesh = std::make_unique<aiMesh>();
      mesh->mName.Set(flat.name);
      mesh->mMaterialIndex = flat.material;
      mesh->mPrimitiveTypes = flat.primitiveTypes;
      geometry->meshes.push_back(std::move(flat));
      nodeMeshes.push_back(static_cast<unsigned>(meshes.size()));
      meshes.push_back(mesh.release());
    }
    if (!nodeMeshes.empty()) {
      node->mNumMeshes = static_cast<unsigned>(nodeMeshes.size());
      node->mMeshes = new unsigned[nodeMeshes.size()];
      std::copy(nodeMeshes.begin(), nodeMeshes.end(), node->mMeshes);
    }
  }
  if (model.objects.empty() && model.positions.empty()) return fail("the file has no vertices");
  if (meshes.empty()) return fail("the file has no faces");

  for (aiNode* child : children) child->mParent = scene->mRootNode;
  scene->mRootNode->mNumChildren = static_cast<unsigned>(children.size());
  scene->mRootNode->mChildren = NewArray(children);
  scene->mNumMeshes = static_cast<unsigned>(meshes.size());
  scene->mMeshes = NewArray(meshes);
  std::vector<aiMaterial*> materials;
  for (const ObjMaterial& material : model.materials) materials.push_back(BuildMaterial(material));
  scene->mNumMaterials = static_cast<unsigned>(materials.size());
  scene->mMaterials = NewArray(materials);
  geometry->positions = std::move(model.positions);
  geometry->uvs = std::move(model.uvs);
  geometry->normals = std::move(model.normals);
  return {std::move(scene), std::move(geometry)};
}

void FillObjMeshes(ObjSceneApart& apart) {
  if (apart.scene == nullptr || apart.geometry == nullptr) return;
  for (unsigned i = 0; i < apart.scene->mNumMeshes && i < apart.geometry->meshes.size(); ++i) {
    FillMesh(*apart.geometry, apart.geometry->meshes[i], *apart.scene->mMeshes[i]);
  }
  apart.geometry.reset();
}
