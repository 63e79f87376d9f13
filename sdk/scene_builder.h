// Building a host scene in code: what the host's own creation tools and importers do.
#pragma once

#include <string>

#include "sdk/host.h"

// A new node under parent (the root when parent is nullptr), last among its siblings.
INode* AddNode(Interface& host, INode* parent, std::wstring name, Object* object = nullptr);

// Takes ownership of an object or material for the life of the scene.
Object* AddObject(Interface& host, std::unique_ptr<Object> object);
Mtl* AddMaterial(Interface& host, std::unique_ptr<Mtl> material);

// A transformation from its four rows: X axis, Y axis, Z axis, translation.
Matrix3 MakeMatrix(Point3 x, Point3 y, Point3 z, Point3 translation);
