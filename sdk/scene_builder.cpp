/*
 * Adds nodes, objects, materials and textures to the host's owning lists and returns plain
 * pointers to them; each points to its own heap object, so it stays valid as the lists grow.
 */
#include "sdk/scene_builder.h"

// The node is owned by host.nodes and linked both ways: to its parent and from the parent's
// children.
INode* AddNode(Interface& host, INode* parent, std::wstring name, Object* object) {
  if (parent == nullptr) parent = host.GetRootNode();
  host.nodes.push_back(std::make_unique<INode>());
  INode* node = host.nodes.back().get();
  node->parent = parent;
  node->name = std::move(name);
  node->object = object;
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
