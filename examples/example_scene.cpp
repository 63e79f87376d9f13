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

  // Flat-shaded boxes, a smooth sphere with a texture seam, a table top of two materials.
  Object* box = AddMeshObject(host, L"Box001", MakeBoxMesh(20, 20, 20));
  Object* sphere = AddMeshObject(host, L"Sphere001", MakeSphereMesh(20, 24));
  Mesh tableTop = MakeBoxMesh(120, 80, 5);
  // Glass on the top and bottom sides (faces 0 to 3), wood around the edges.
  for (int face = 0; face < 4; ++face) tableTop.faces[face].setMatID(2);
  Object* table = AddMeshObject(host, L"Table", std::move(tableTop));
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

  INode* ball = AddNode(host, nullptr, L"Ball", sphere);
  ball->material = porcelain;
  ball->transform = MakeMatrix({0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}, {0, 25.125f, 10.1f});
  INode* bigBall = AddNode(host, nullptr, L"Big Ball", sphere);
  bigBall->material = porcelain;
  bigBall->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-60, 40, 20});

  INode* tableNode = AddNode(host, nullptr, L"Table \u00e9t\u00e9", table);
  tableNode->material = tableMix;
  tableNode->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 60, 70});

  AddNode(host, nullptr, L"Line001", spline)->wireColor = 0x0000C000;
  AddNode(host, nullptr, L"Omni001", light);

  INode* cameraNode = AddNode(host, nullptr, L"Camera001", camera);
  cameraNode->transform = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -200, 60});
}
