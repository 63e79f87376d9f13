#include "examples/example_scene.h"

#include "sdk/scene_builder.h"

namespace {

std::unique_ptr<Mtl> StandardMaterial(const wchar_t* name, Color diffuse, float transparency) {
  auto material = std::make_unique<Mtl>(STANDARD_MATERIAL_CLASS_ID, name);
  material->diffuse = diffuse;
  material->transparency = transparency;
  return material;
}

}  // namespace

void BuildExampleScene(Interface& host) {
  host.currentFileName = L"Example Studio.max";
  host.currentTime = 0;

  Object* box = AddObject(host, std::make_unique<Object>(GEOMOBJECT_CLASS_ID, L"Box001"));
  Object* teapot = AddObject(host, std::make_unique<Object>(GEOMOBJECT_CLASS_ID, L"Teapot001"));
  Object* table = AddObject(host, std::make_unique<Object>(GEOMOBJECT_CLASS_ID, L"Table"));
  Object* spline = AddObject(host, std::make_unique<Object>(SHAPE_CLASS_ID, L"Line001"));
  Object* light = AddObject(host, std::make_unique<Object>(LIGHT_CLASS_ID, L"Omni001"));
  Object* camera = AddObject(host, std::make_unique<CameraObject>(L"Camera001", 0.785398185f, 160.0f));

  Mtl* porcelain = AddMaterial(host, StandardMaterial(L"Porcelain", {0.9f, 0.9f, 0.85f}, 0.0f));
  Mtl* wood = AddMaterial(host, StandardMaterial(L"Wood", {0.55f, 0.35f, 0.2f}, 0.0f));
  Mtl* glass = AddMaterial(host, StandardMaterial(L"Glass", {0.8f, 0.9f, 1.0f}, 0.75f));
  Mtl* tableMix = AddMaterial(host, std::make_unique<Mtl>(MULTI_SUBOBJECT_CLASS_ID, L"Table Mix"));
  tableMix->subMaterials = {wood, nullptr, glass};

  INode* group = AddNode(host, nullptr, L"Boxes");
  INode* a = AddNode(host, group, L"Box A", box);
  a->wireColor = 0x00E0A070;
  a->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-40, 0, 0});
  INode* b = AddNode(host, group, L"Box B", box);
  b->wireColor = 0x00E0A070;
  b->transform = MakeMatrix({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {40, 0, 0});
  INode* hidden = AddNode(host, group, L"Hidden Box", box);
  hidden->hidden = true;

  INode* pot = AddNode(host, nullptr, L"Teapot", teapot);
  pot->material = porcelain;
  pot->transform = MakeMatrix({0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {0, 25.125f, 10.1f});

  INode* tableNode = AddNode(host, nullptr, L"Table \u00e9t\u00e9", table);
  tableNode->material = tableMix;

  AddNode(host, nullptr, L"Line001", spline)->wireColor = 0x0000C000;
  AddNode(host, nullptr, L"Omni001", light);

  INode* cameraNode = AddNode(host, nullptr, L"Camera001", camera);
  cameraNode->transform = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -200, 60});
}
