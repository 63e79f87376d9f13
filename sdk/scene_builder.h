// Building a host scene in code: what the host's own creation tools and importers do.
#pragma once

#include <string>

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
