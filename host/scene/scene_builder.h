// Building a host scene in code: what the host's own creation tools and importers do.
#pragma once

#include <functional>
#include <string>

#include "sdk/bitmap.h"
#include "sdk/host.h"

// A new node under parent (the root when parent is nullptr), last among its siblings.
INode* AddNode(Interface& host, INode* parent, std::wstring name, Object* object = nullptr);

// Takes ownership of an object or material for the life of the scene.
Object* AddObject(Interface& host, std::unique_ptr<Object> object);
Mtl* AddMaterial(Interface& host, std::unique_ptr<Mtl> material);
Texmap* AddTexmap(Interface& host, std::unique_ptr<Texmap> map);

// The same, keeping the kind of the material or texture for the caller to set up.
template <class M>
M* AddMaterial(Interface& host, std::unique_ptr<M> material) {
  M* added = material.get();
  AddMaterial(host, std::unique_ptr<Mtl>(std::move(material)));
  return added;
}
template <class T>
T* AddTexmap(Interface& host, std::unique_ptr<T> map) {
  T* added = map.get();
  AddTexmap(host, std::unique_ptr<Texmap>(std::move(map)));
  return added;
}

// A transformation from its four rows: X axis, Y axis, Z axis, translation.
Matrix3 MakeMatrix(Point3 x, Point3 y, Point3 z, Point3 translation);

// A geometry object that evaluates to mesh.
TriObject* AddMeshObject(Interface& host, std::wstring name, Mesh mesh);

// A box as the host's creation tool makes it: 8 vertices, the base centred on the origin at
// z = 0, length along X, width along Y, height along Z. 12 faces, two per side in the order
// bottom, top, front (-Y), right (+X), back (+Y), left (-X); each side flat in a smoothing group
// of its own (bit 1 << side); material ID 0. Every side maps the whole unit texture square.
Mesh MakeBoxMesh(float length, float width, float height);

// A smooth sphere about the origin: all faces in smoothing group 1, material ID 0. segments
// (at least 4) around Z, segments / 2 (at least 2) rings from pole to pole, one vertex at each
// pole. The texture wraps once around: each vertex on the seam (u = 0 and u = 1) has two texture
// vertices, every other vertex one, each pole included.
Mesh MakeSphereMesh(float radius, int segments);

// Paints a width x height image pixel by pixel and writes it through the host's bitmaps in the
// format of the path's extension, as a paint program would have saved a map. False when the
// image cannot be made or written.
bool PaintImageFile(const std::wstring& path, int width, int height,
                    const std::function<BMM_Color_fl(int x, int y)>& pixel);
