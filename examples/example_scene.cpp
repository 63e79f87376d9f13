#include "examples/example_scene.h"

#include <cmath>
#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/text.h"
#include "host/scene/scene_builder.h"
#include "sdk/bitmap.h"

namespace {

StdMat* StandardMaterial(Interface& host, const wchar_t* name, Color diffuse, float opacity) {
  StdMat* material = AddMaterial(host, NewDefaultStdMat(name));
  material->diffuse = diffuse;
  material->SetOpacity(opacity, 0);
  return material;
}

// The example's map images, made at run time in a "maps" folder of the temporary folder, which
// the host is told to search: the scene names its wood map where it lay on the artist's machine.
struct ExampleMaps {
  std::wstring folder;
  std::wstring wood, frosted, tiles;
};

ExampleMaps WriteExampleMaps(Interface& host) {
  ExampleMaps maps;
  maps.folder = GetTempFolder() + L"Example Studio maps/";
  std::error_code ignored;
  std::filesystem::create_directories(WideToUtf8(maps.folder), ignored);
  host.mapFolders.push_back(maps.folder);

  // Planks 125 pixels high with a wavy grain; 1000 x 750 is re-encoded at 1024 x 1024.
  PaintImageFile(maps.folder + L"wood_planks.jpg", 1000, 750, [](int x, int y) {
    float plank = static_cast<float>((y / 125) % 3) * 0.05f;
    float grain = 0.06f * std::sin(x * 0.05f + 3.0f * std::sin(y * 0.11f));
    return BMM_Color_fl{0.55f + plank + grain, 0.35f + plank + grain, 0.2f + grain, 1};
  });
  maps.wood = L"C:\\Users\\artist\\Projects\\Studio\\maps\\wood_planks.jpg";
  // Light blue with soft blotches, 256 x 256; its material's mask makes it a PNG.
  maps.frosted = maps.folder + L"frosted.png";
  PaintImageFile(maps.frosted, 256, 256, [](int x, int y) {
    float blotch = 0.08f * std::sin(x * 0.09f) * std::cos(y * 0.07f);
    return BMM_Color_fl{0.75f + blotch, 0.85f + blotch, 0.95f, 1};
  });
  // White tiles with grey joints every 64 pixels, 512 x 512: packed as it is.
  maps.tiles = maps.folder + L"tiles.png";
  PaintImageFile(maps.tiles, 512, 512, [](int x, int y) {
    bool joint = x % 64 < 3 || y % 64 < 3;
    return joint ? BMM_Color_fl{0.5f, 0.5f, 0.5f, 1} : BMM_Color_fl{0.95f, 0.95f, 0.92f, 1};
  });
  return maps;
}

BitmapTex* BitmapMap(Interface& host, const std::wstring& fileName, float tiling) {
  BitmapTex* map = AddTexmap(host, std::make_unique<BitmapTex>(L"Map"));
  map->SetMapName(fileName);
  map->GetTheUVGen()->uTiling = tiling;
  map->GetTheUVGen()->vTiling = tiling;
  return map;
}

}  // namespace

void BuildExampleScene(Interface& host) {
  host.currentFileName = L"Example Studio.max";
  host.currentTime = 0;

  // Flat-shaded boxes, a smooth sphere with a texture seam, a table top of two materials.
  Object* box = AddMeshObject(host, L"Box001", MakeBoxMesh(20, 20, 20));
  Object* sphere = AddMeshObject(host, L"Sphere001", MakeSphereMesh(20, 24));
  Mesh tableTop = MakeBoxMesh(120, 80, 5);
  // Glass on the top and bottom sides (faces 0 to 3), tiles on one edge, wood on the others.
  for (int face = 0; face < 4; ++face) tableTop.faces[face].setMatID(2);
  for (int face = 4; face < 6; ++face) tableTop.faces[face].setMatID(3);
  Object* table = AddMeshObject(host, L"Table", std::move(tableTop));
  Object* spline = AddObject(host, std::make_unique<Object>(SHAPE_CLASS_ID, L"Line001"));
  Object* light = AddObject(host, std::make_unique<Object>(LIGHT_CLASS_ID, L"Omni001"));
  Object* camera = AddObject(host, std::make_unique<CameraObject>(L"Camera001", 0.785398185f, 160.0f));

  // Materials: a procedural checker, a moved bitmap, a masked transparent bitmap and a V-Ray
  // material with a bitmap packed unchanged; the multi/sub-object material leaves slot 1 empty.
  host.currentFilePath = GetTempFolder() + L"Example Studio.max";
  ExampleMaps maps = WriteExampleMaps(host);
  StdMat* porcelain = StandardMaterial(host, L"Porcelain", {0.9f, 0.9f, 0.85f}, 1.0f);
  porcelain->SetSubTexmap(1, AddTexmap(host, std::make_unique<CheckerTex>(L"Glaze", AColor{0.95f, 0.95f, 0.9f, 1},
                                                                          AColor{0.2f, 0.3f, 0.6f, 1}, 8)));
  StdMat* wood = StandardMaterial(host, L"Wood", {0.55f, 0.35f, 0.2f}, 1.0f);
  wood->SetSubTexmap(1, BitmapMap(host, maps.wood, 2.0f));
  StdMat* glass = StandardMaterial(host, L"Glass", {0.8f, 0.9f, 1.0f}, 0.25f);
  glass->SetSubTexmap(1, BitmapMap(host, maps.frosted, 1.0f));
  glass->SetSubTexmap(6, AddTexmap(host, std::make_unique<GradientTex>(L"Fade", AColor{0.2f, 0.2f, 0.2f, 1},
                                                                       AColor{0.9f, 0.9f, 0.9f, 1})));
  Mtl* tiles = AddMaterial(host, NewVRayMtl(L"Tiles"));
  tiles->diffuse = {0.95f, 0.95f, 0.92f};
  tiles->SetSubTexmap(0, BitmapMap(host, maps.tiles, 4.0f));
  Mtl* tableMix = AddMaterial(host, NewDefaultMultiMtl(L"Table Mix", 4));
  tableMix->subMaterials = {wood, nullptr, glass, tiles};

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
