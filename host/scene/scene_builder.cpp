/*
 * Builds a scene in code by appending nodes, objects, materials and texture maps to the host's
 * owning vectors of unique_ptr and returning raw pointers to the owned items. These pointers stay
 * valid when the vectors grow, because only the unique_ptr values move. The box and sphere
 * builders fill vertex, face and texture-face lists in step, so face i in faces uses texture face
 * i in tvFace. PaintImageFile fills a bitmap from a per-pixel callback and writes it through the
 * host's bitmap manager.
 */
#include "host/scene/scene_builder.h"

#include <cmath>

INode* AddNode(Interface& host, INode* parent, std::wstring name, Object* object) {
  // A null parent becomes the root, so every node gets a parent and the append to parent->children
  // below never dereferences null.
  if (parent == nullptr) parent = host.GetRootNode();
  host.nodes.push_back(std::make_unique<INode>());
  INode* node = host.nodes.back().get();
  node->parent = parent;
  node->name = std::move(name);
  node->object = object;
  // Appending makes the new node the last child of its parent.
  parent->children.push_back(node);
  return node;
}

Object* AddObject(Interface& host, std::unique_ptr<Object> object) {
  host.objects.push_back(std::move(object));
  return host.objects.back().get();
}

Mtl* AddMaterial(Interface& host, std::unique_ptr<Mtl> material) {
  host.materials.push_back(std::move(material));
  return host.materials.back().get();
}

Texmap* AddTexmap(Interface& host, std::unique_ptr<Texmap> map) {
  host.texmaps.push_back(std::move(map));
  return host.texmaps.back().get();
}

Matrix3 MakeMatrix(Point3 x, Point3 y, Point3 z, Point3 translation) {
  Matrix3 m;
  m.rows[0] = x;
  m.rows[1] = y;
  m.rows[2] = z;
  m.rows[3] = translation;
  return m;
}

TriObject* AddMeshObject(Interface& host, std::wstring name, Mesh mesh) {
  auto object = std::make_unique<TriObject>(std::move(name), std::move(mesh));
  // The raw pointer is taken before the move, since the unique_ptr is empty once pushed into
  // host.objects.
  TriObject* added = object.get();
  host.objects.push_back(std::move(object));
  return added;
}

namespace {

// Two counter-clockwise triangles (a, b, c) and (c, d, a) of a quad a, b, c, d seen from outside.
void AddQuad(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t smGroup) {
  Face first, second;
  first.v[0] = a, first.v[1] = b, first.v[2] = c;
  second.v[0] = c, second.v[1] = d, second.v[2] = a;
  first.smGroup = second.smGroup = smGroup;
  mesh.faces.push_back(first);
  mesh.faces.push_back(second);
}

Face Triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t smGroup) {
  Face face;
  face.v[0] = a, face.v[1] = b, face.v[2] = c;
  face.smGroup = smGroup;
  return face;
}

TVFace TexTriangle(uint32_t a, uint32_t b, uint32_t c) {
  TVFace face;
  face.t[0] = a, face.t[1] = b, face.t[2] = c;
  return face;
}

}  // namespace

Mesh MakeBoxMesh(float length, float width, float height) {
  Mesh mesh;
  // Half extents centre the base on the origin: length 10 and width 4 give x from -5 to 5 and y
  // from -2 to 2.
  const float x = length / 2, y = width / 2;
  // Vertices 0-3 form the bottom at z = 0 and vertices 4-7 the top, each in the order (-x,-y),
  // (x,-y), (-x,y), (x,y).
  for (float z : {0.0f, height}) {
    mesh.verts.push_back({-x, -y, z});
    mesh.verts.push_back({x, -y, z});
    mesh.verts.push_back({-x, y, z});
    mesh.verts.push_back({x, y, z});
  }
  // Each row lists a side's corners counter-clockwise seen from outside, so AddQuad's triangles
  // face outward; the bottom, 0,2,3,1, winds clockwise from above, which is counter-clockwise from
  // below.
  const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
  for (uint32_t side = 0; side < 6; ++side) {
    const uint32_t* q = sides[side];
    // Side k gets bit 1 << k (1, 2, 4, 8, 16, 32), so no two sides share a smoothing group and
    // every box edge stays hard.
    AddQuad(mesh, q[0], q[1], q[2], q[3], 1u << side);
  }
  // The unit square's corners match the quad corners a, b, c, d, so texture faces (0,1,2) and
  // (2,3,0) follow AddQuad's (a,b,c) and (c,d,a) split.
  mesh.tVerts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int side = 0; side < 6; ++side) {
    mesh.tvFace.push_back(TexTriangle(0, 1, 2));
    mesh.tvFace.push_back(TexTriangle(2, 3, 0));
  }
  return mesh;
}

Mesh MakeSphereMesh(float radius, int segments) {
  constexpr float kPi = 3.14159265358979f;
  if (segments < 4) segments = 4;
  // Integer division: 7 segments give 3 rings, and the clamp to 4 segments keeps at least 2 rings
  // and one inner vertex ring.
  const int rings = segments / 2;
  const auto s = static_cast<uint32_t>(segments);
  Mesh mesh;

  // Vertices: north pole, rings 1 .. rings - 1 with s vertices each, south pole.
  mesh.verts.push_back({0, 0, radius});
  for (int k = 1; k < rings; ++k) {
    // phi is measured from the north pole; k = rings would reach the south pole, which is added
    // separately.
    float phi = kPi * static_cast<float>(k) / static_cast<float>(rings);
    for (int j = 0; j < segments; ++j) {
      float theta = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
      mesh.verts.push_back(
          {radius * std::sin(phi) * std::cos(theta), radius * std::sin(phi) * std::sin(theta), radius * std::cos(phi)});
    }
  }
  // For 8 segments there are 4 rings, so the south pole index is 1 + 3 * 8 = 25.
  const auto southPole = static_cast<uint32_t>(mesh.verts.size());
  mesh.verts.push_back({0, 0, -radius});

  // Texture vertices: one per pole, and s + 1 per ring, the last repeating the first at u = 1.
  mesh.tVerts.push_back({0.5f, 1, 0});
  for (int k = 1; k < rings; ++k) {
    // j runs up to segments inclusive, adding a seam copy at u = 1 so the last column of faces
    // does not wrap back to u = 0.
    for (int j = 0; j <= segments; ++j) {
      mesh.tVerts.push_back({static_cast<float>(j) / static_cast<float>(segments),
                             1 - static_cast<float>(k) / static_cast<float>(rings), 0});
    }
  }
  mesh.tVerts.push_back({0.5f, 0, 0});
  // j % s closes the geometry: for s = 8, ringVertex(2, 8) = 1 + 8 + 0 = 9, which is column 0 of
  // ring 2.
  auto ringVertex = [&](int k, uint32_t j) { return 1 + static_cast<uint32_t>(k - 1) * s + j % s; };
  // Texture rows are s + 1 long and do not wrap, so j = s selects the seam copy; the two poles are
  // the first and last texture vertices.
  auto texVertex = [&](int k, uint32_t j) {
    if (k == 0) return 0u;
    if (k == rings) return static_cast<uint32_t>(mesh.tVerts.size() - 1);
    return 1 + static_cast<uint32_t>(k - 1) * (s + 1) + j;
  };

  for (int k = 0; k < rings; ++k) {
    for (uint32_t j = 0; j < s; ++j) {
      // Upper corners a (at j) and d (at j + 1), lower corners b and c; a pole collapses a pair.
      uint32_t a = k == 0 ? 0 : ringVertex(k, j), d = k == 0 ? 0 : ringVertex(k, j + 1);
      uint32_t b = k + 1 == rings ? southPole : ringVertex(k + 1, j);
      uint32_t c = k + 1 == rings ? southPole : ringVertex(k + 1, j + 1);
      uint32_t ta = texVertex(k, j), td = texVertex(k, j + 1), tb = texVertex(k + 1, j), tc = texVertex(k + 1, j + 1);
      // In the last band both lower corners are the south pole, so triangle (a,b,c) would be
      // degenerate; in the first band a and d are both the north pole. Each face pushed is paired
      // with one texture face.
      if (k + 1 != rings) {
        mesh.faces.push_back(Triangle(a, b, c, 1));
        mesh.tvFace.push_back(TexTriangle(ta, tb, tc));
      }
      if (k != 0) {
        mesh.faces.push_back(Triangle(c, d, a, 1));
        mesh.tvFace.push_back(TexTriangle(tc, td, ta));
      }
    }
  }
  return mesh;
}

bool PaintImageFile(const std::wstring& path, int width, int height,
                    const std::function<BMM_Color_fl(int x, int y)>& pixel) {
  BitmapInfo info;
  info.SetName(path);
  info.SetType(BMM_TRUE_32);
  info.SetWidth(static_cast<uint16_t>(width));
  info.SetHeight(static_cast<uint16_t>(height));
  Bitmap* image = TheManager->Create(&info);
  // When the manager cannot create the bitmap, nothing is written and the result is false.
  if (image == nullptr) return false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BMM_Color_fl c = pixel(x, y);
      image->PutPixels(x, y, 1, &c);
    }
  }
  // The && chain stops at the first failure, so Write runs only after OpenOutput succeeds and
  // Close only after Write succeeds.
  const bool written = image->OpenOutput(&info) == BMMRES_SUCCESS && image->Write(&info) == BMMRES_SUCCESS &&
                       image->Close(&info) == BMMRES_SUCCESS;
  // The bitmap is released whether or not writing succeeded.
  image->DeleteThis();
  return written;
}
