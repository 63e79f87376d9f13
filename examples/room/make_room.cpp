// orvane-make-room FOLDER: writes the example room, FOLDER/room.scene.json, and the map images
// it uses, FOLDER/maps/. The committed examples/room.scene.json and examples/maps/ are this
// program's output; a test checks that they still are.
//
// A small furnished room: oak floor (a JPEG the export re-encodes), plaster walls (flat boxes), a
// frosted window (transparent, with a mask), a table of two materials (multi/sub-object, one slot
// empty), four instances of one chair (fabric PNG, packed as it is), a hidden fifth, a smooth
// turned vase of refractive V-Ray glass, an apple, a rug with a procedural checker, a ceiling light
// and a daylight environment colour that the renderer uses and the export passes by, and two
// cameras.
#include <json/value.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "base/files.h"
#include "base/text.h"
#include "examples/room/room_geometry.h"
#include "host/scene/scene_builder.h"
#include "package/json_text.h"
#include "sdk/bitmap.h"

namespace {

// Whole numbers as integers, the rest as the short binary fractions the geometry rounds to.
Json::Value Number(float value) {
  if (value == std::floor(value) && std::fabs(value) < 1e9f) return Json::Value(static_cast<int>(value));
  return Json::Value(static_cast<double>(value));
}

Json::Value Triple(float a, float b, float c) {
  Json::Value triple(Json::arrayValue);
  triple.append(Number(a));
  triple.append(Number(b));
  triple.append(Number(c));
  return triple;
}

Json::Value PointJson(Point3 p) { return Triple(p.x, p.y, p.z); }

Json::Value MatrixJson(const Matrix3& m) {
  Json::Value rows(Json::arrayValue);
  for (const Point3& row : m.rows) rows.append(PointJson(row));
  return rows;
}

Json::Value Indices(const uint32_t (&v)[3]) {
  Json::Value triple(Json::arrayValue);
  for (uint32_t i : v) triple.append(Json::Value(i));
  return triple;
}

// One value when all faces share it, else one per face.
Json::Value PerFace(const Mesh& mesh, const std::function<uint32_t(const Face&)>& value) {
  bool uniform = true;
  for (const Face& face : mesh.faces) uniform = uniform && value(face) == value(mesh.faces.front());
  if (uniform) return Json::Value(value(mesh.faces.front()));
  Json::Value values(Json::arrayValue);
  for (const Face& face : mesh.faces) values.append(Json::Value(value(face)));
  return values;
}

Json::Value MeshJson(const Mesh& mesh) {
  Json::Value json;
  Json::Value& vertices = json["vertices"] = Json::Value(Json::arrayValue);
  for (Point3 v : mesh.verts) vertices.append(PointJson(v));
  Json::Value& faces = json["faces"] = Json::Value(Json::arrayValue);
  for (const Face& face : mesh.faces) faces.append(Indices(face.v));
  json["smoothing"] = PerFace(mesh, [](const Face& f) { return f.smGroup; });
  json["materialIds"] = PerFace(mesh, [](const Face& f) { return static_cast<uint32_t>(f.getMatID()); });
  if (mesh.tVerts.empty()) return json;
  Json::Value& uvs = json["textureVertices"] = Json::Value(Json::arrayValue);
  for (Point3 uv : mesh.tVerts) {
    Json::Value pair(Json::arrayValue);
    pair.append(Number(uv.x));
    pair.append(Number(uv.y));
    uvs.append(pair);
  }
  Json::Value& tvFaces = json["textureFaces"] = Json::Value(Json::arrayValue);
  for (const TVFace& face : mesh.tvFace) tvFaces.append(Indices(face.t));
  return json;
}

Json::Value BoxMesh(float length, float width, float height) {
  Json::Value mesh;
  mesh["box"] = Triple(length, width, height);
  return mesh;
}

Json::Value Geometry(const char* name, Json::Value mesh) {
  Json::Value object;
  object["type"] = "geometry";
  object["name"] = name;
  object["mesh"] = std::move(mesh);
  return object;
}

Json::Value Node(const char* name, const char* object, const char* material, const Matrix3& transform) {
  Json::Value node;
  node["name"] = name;
  if (object != nullptr) node["object"] = object;
  if (material != nullptr) node["material"] = material;
  node["transform"] = MatrixJson(transform);
  return node;
}

Matrix3 At(Point3 position) { return TurnAndMove(0, position); }

Json::Value Colour(float r, float g, float b) { return Triple(r, g, b); }

Json::Value Textures() {
  Json::Value textures;
  Json::Value& floor = textures["oak_floor"];
  floor["type"] = "bitmap";
  floor["name"] = "Oak Planks";
  floor["file"] = "maps/oak_floor.jpg";
  floor["tiling"] = Json::Value(Json::arrayValue);
  floor["tiling"].append(3);
  floor["tiling"].append(3);
  // The same image again, once over the table top: one texture file in the package.
  Json::Value& top = textures["oak_top"];
  top["type"] = "bitmap";
  top["name"] = "Oak Top";
  top["file"] = "maps/oak_floor.jpg";
  Json::Value& fabric = textures["fabric"];
  fabric["type"] = "bitmap";
  fabric["name"] = "Fabric";
  fabric["file"] = "maps/fabric.png";
  Json::Value& frosted = textures["frosted"];
  frosted["type"] = "bitmap";
  frosted["name"] = "Frosted";
  frosted["file"] = "maps/frosted.png";
  Json::Value& fade = textures["window_fade"];
  fade["type"] = "gradient";
  fade["name"] = "Window Fade";
  fade["bottom"] = Colour(0.25f, 0.25f, 0.25f);
  fade["top"] = Colour(0.875f, 0.875f, 0.875f);
  Json::Value& rug = textures["rug_checker"];
  rug["type"] = "checker";
  rug["name"] = "Rug Pattern";
  rug["color1"] = Colour(0.625f, 0.125f, 0.125f);
  rug["color2"] = Colour(0.875f, 0.75f, 0.5f);
  rug["tiles"] = 6;
  return textures;
}

Json::Value Standard(const char* name, Json::Value diffuse, float opacity = 1) {
  Json::Value material;
  material["type"] = "standard";
  material["name"] = name;
  material["diffuse"] = std::move(diffuse);
  if (opacity != 1) material["opacity"] = opacity;
  return material;
}

Json::Value Materials() {
  Json::Value materials;
  materials["oak_floor"] = Standard("Oak Floor", Colour(0.625f, 0.4375f, 0.25f));
  materials["oak_floor"]["maps"]["Diffuse Color"] = "oak_floor";
  materials["plaster"] = Standard("Plaster", Colour(0.9375f, 0.9140625f, 0.875f));
  materials["frosted_glass"] = Standard("Frosted Glass", Colour(0.75f, 0.875f, 1), 0.375f);
  materials["frosted_glass"]["maps"]["Diffuse Color"] = "frosted";
  materials["frosted_glass"]["maps"]["Opacity"] = "window_fade";
  materials["fabric"] = Standard("Fabric", Colour(0.25f, 0.375f, 0.5f));
  materials["fabric"]["maps"]["Diffuse Color"] = "fabric";
  materials["rug"] = Standard("Rug", Colour(0.625f, 0.125f, 0.125f));
  materials["rug"]["maps"]["Diffuse Color"] = "rug_checker";
  materials["apple"] = Standard("Apple", Colour(0.75f, 0.0625f, 0.0625f));

  materials["oak_top"] = Standard("Oak Top", Colour(0.625f, 0.4375f, 0.25f));
  materials["oak_top"]["maps"]["Diffuse Color"] = "oak_top";
  // A varnished top: a sharp, fairly strong highlight over the wood.
  materials["oak_top"]["specular"] = Colour(1, 1, 1);
  materials["oak_top"]["specularLevel"] = 0.75;
  materials["oak_top"]["glossiness"] = 0.8125;
  Json::Value& steel = materials["steel"];
  steel["type"] = "vray";
  steel["name"] = "Brushed Steel";
  steel["diffuse"] = Colour(0.5f, 0.5f, 0.53125f);
  steel["reflection"] = Colour(0.625f, 0.625f, 0.65625f);
  steel["reflectionGlossiness"] = 0.75;
  // Material ID 0 is the top, 2 the legs; slot 1 stays empty.
  Json::Value& table = materials["table"];
  table["type"] = "multi";
  table["name"] = "Table";
  table["subMaterials"] = Json::Value(Json::arrayValue);
  table["subMaterials"].append("oak_top");
  table["subMaterials"].append(Json::Value());
  table["subMaterials"].append("steel");

  Json::Value& glass = materials["blue_glass"];
  glass["type"] = "vray";
  glass["name"] = "Blue Glass";
  glass["diffuse"] = Colour(0.125f, 0.25f, 0.625f);
  glass["refraction"] = Colour(0.625f, 0.6875f, 0.75f);
  // What the host reports as the material's transparency: the refraction's mean.
  glass["transparency"] = 0.6875;
  // Glass: Fresnel reflections, an index of 1.5, and a blue tint that deepens with thickness.
  glass["reflection"] = Colour(1, 1, 1);
  glass["ior"] = 1.5;
  glass["fogColor"] = Colour(0.25f, 0.5f, 0.9375f);
  glass["fogMultiplier"] = 0.125;
  return materials;
}

Mesh TableMesh() {
  std::vector<BoxPart> parts = {{160, 90, 5, {0, 0, 72}, 0}};
  for (float x : {-72.0f, 72.0f}) {
    for (float y : {-37.0f, 37.0f}) parts.push_back({6, 6, 72, {x, y, 0}, 2});
  }
  return JoinBoxes(parts);
}

// Faces +Y: the back stands at -Y.
Mesh ChairMesh() {
  std::vector<BoxPart> parts = {{44, 44, 5, {0, 0, 44}, 0}, {44, 4, 48, {0, -20, 49}, 0}};
  for (float x : {-19.0f, 19.0f}) {
    for (float y : {-19.0f, 19.0f}) parts.push_back({4, 4, 44, {x, y, 0}, 0});
  }
  return JoinBoxes(parts);
}

Mesh VaseMesh() {
  return TurnProfile({{5, 0}, {8, 4}, {10, 10}, {9, 16}, {6, 22}, {4.5f, 27}, {5, 30}, {6.5f, 32}}, 20);
}

Json::Value Objects() {
  Json::Value objects;
  objects["floor"] = Geometry("Floor", BoxMesh(600, 500, 4));
  objects["long_wall"] = Geometry("Long Wall", BoxMesh(620, 10, 270));
  objects["short_wall"] = Geometry("Short Wall", BoxMesh(10, 500, 270));
  objects["window"] = Geometry("Window Pane", BoxMesh(160, 2, 110));
  objects["rug"] = Geometry("Rug", BoxMesh(240, 160, 1));
  objects["table"] = Geometry("Table", MeshJson(TableMesh()));
  objects["chair"] = Geometry("Chair", MeshJson(ChairMesh()));
  objects["vase"] = Geometry("Vase", MeshJson(VaseMesh()));
  Json::Value apple;
  apple["sphere"]["radius"] = 4;
  apple["sphere"]["segments"] = 16;
  objects["apple"] = Geometry("Apple", apple);
  objects["furniture"]["type"] = "helper";
  objects["furniture"]["name"] = "Furniture";
  objects["ceiling_light"]["type"] = "light";
  objects["ceiling_light"]["name"] = "Ceiling Light";
  // A warm omni under the ceiling, brighter than 1 as it lights the floor from 260 units up.
  objects["ceiling_light"]["kind"] = "omni";
  objects["ceiling_light"]["color"] = Colour(1, 0.9375f, 0.8125f);
  objects["ceiling_light"]["intensity"] = 1.25;
  // A lamp of 8 units' radius: the path tracer's shadows soften with it.
  objects["ceiling_light"]["radius"] = 8;
  Json::Value& doorCamera = objects["door_camera"];
  doorCamera["type"] = "camera";
  doorCamera["fov"] = 55;
  doorCamera["targetDistance"] = 380;
  Json::Value& windowCamera = objects["window_camera"];
  windowCamera["type"] = "camera";
  windowCamera["fov"] = 40;
  windowCamera["targetDistance"] = 330;
  return objects;
}

Json::Value Nodes() {
  Json::Value nodes(Json::arrayValue);
  nodes.append(Node("Floor", "floor", "oak_floor", At({0, 0, -4})));
  nodes.append(Node("Wall North", "long_wall", "plaster", At({0, 255, 0})));
  nodes.append(Node("Wall South", "long_wall", "plaster", At({0, -255, 0})));
  nodes.append(Node("Wall East", "short_wall", "plaster", At({305, 0, 0})));
  nodes.append(Node("Wall West", "short_wall", "plaster", At({-305, 0, 0})));
  nodes.append(Node("Window", "window", "frosted_glass", At({0, 248, 90})));
  nodes.append(Node("Rug", "rug", "rug", At({0, 0, 0})));

  Json::Value furniture = Node("Furniture", "furniture", nullptr, At({0, 0, 0}));
  Json::Value& children = furniture["children"] = Json::Value(Json::arrayValue);
  Json::Value table = Node("Table", "table", "table", At({0, 0, 0}));
  table["wireColor"] = Triple(135, 110, 8);
  children.append(table);
  const struct {
    const char* name;
    int quarterTurns;
    Point3 position;
  } chairs[] = {{"Chair 1", 0, {-40, -70, 0}},
                {"Chair 2", 0, {40, -70, 0}},
                {"Chair 3", 2, {-40, 70, 0}},
                {"Chair 4", 2, {40, 70, 0}}};
  for (const auto& chair : chairs) {
    children.append(Node(chair.name, "chair", "fabric", TurnAndMove(chair.quarterTurns, chair.position)));
  }
  Json::Value spare = Node("Spare Chair", "chair", "fabric", TurnAndMove(3, {250, 200, 0}));
  spare["hidden"] = true;
  children.append(spare);
  children.append(Node("Vase", "vase", "blue_glass", At({30, 10, 77})));
  children.append(Node("Apple", "apple", "apple", At({-35, -5, 81})));
  nodes.append(furniture);

  nodes.append(Node("Ceiling Light", "ceiling_light", nullptr, At({0, 0, 260})));
  nodes.append(Node("Door Camera", "door_camera", nullptr, LookAt({260, -230, 160}, {0, 0, 70})));
  nodes.append(Node("Window Camera", "window_camera", nullptr, LookAt({-200, 220, 140}, {0, 0, 70})));
  return nodes;
}

Json::Value RoomDocument() {
  Json::Value document;
  document["format"] = "orvane-scene/1";
  document["time"] = 0;
  document["viewport"]["placement"] = MatrixJson(LookAt({0, -240, 170}, {0, 0, 60}));
  document["viewport"]["fov"] = 45;
  document["viewport"]["focalDistance"] = 260;
  // A pale daylight that also lights the shadowed sides, as the renderer takes it for ambient light.
  document["environment"] = Colour(0.4375f, 0.46875f, 0.5f);
  // Light that bounces brightens the plaster: three quarters of a stop down keeps it from white.
  document["exposure"] = -0.75;
  document["textures"] = Textures();
  document["materials"] = Materials();
  document["objects"] = Objects();
  document["nodes"] = Nodes();
  return document;
}

bool WriteMaps(const std::string& folder) {
  // Planks 64 pixels wide with a wavy grain, 384 x 256: not a power of two, so it is re-encoded.
  const bool oak = PaintImageFile(Utf8ToWide(folder + "oak_floor.jpg"), 384, 256, [](int x, int y) {
    const int plank = x / 64;
    const float shade = static_cast<float>((plank * 7) % 3) * 0.04f;
    const float grain = 0.05f * std::sin(y * 0.09f + plank * 1.7f + 2.5f * std::sin(x * 0.15f));
    const bool joint = x % 64 == 0 || (y + plank * 97) % 256 == 0;
    const float dark = joint ? 0.15f : 0;
    return BMM_Color_fl{0.62f + shade + grain - dark, 0.43f + shade + grain - dark, 0.25f + grain - dark, 1};
  });
  // A woven pattern, 64 x 64: packed as it is.
  const bool fabric = PaintImageFile(Utf8ToWide(folder + "fabric.png"), 64, 64, [](int x, int y) {
    const bool warp = ((x / 4) + (y / 4)) % 2 == 0;
    const float thread = warp ? 0.06f * std::sin(x * 1.57f) : 0.06f * std::sin(y * 1.57f);
    return BMM_Color_fl{0.24f + thread, 0.36f + thread, 0.5f + thread, 1};
  });
  // Light blue with soft blotches, 128 x 128; its material's mask makes it a PNG with alpha.
  const bool frosted = PaintImageFile(Utf8ToWide(folder + "frosted.png"), 128, 128, [](int x, int y) {
    const float blotch = 0.08f * std::sin(x * 0.19f) * std::cos(y * 0.13f);
    return BMM_Color_fl{0.78f + blotch, 0.88f + blotch, 0.97f, 1};
  });
  return oak && fabric && frosted;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: orvane-make-room FOLDER   (writes FOLDER/room.scene.json and FOLDER/maps/)\n", stderr);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  std::error_code failure;
  std::filesystem::create_directories(folder + "maps", failure);
  if (failure) {
    std::fprintf(stderr, "orvane-make-room: %smaps: %s\n", folder.c_str(), failure.message().c_str());
    return 1;
  }
  if (!WriteMaps(folder + "maps/")) {
    std::fprintf(stderr, "orvane-make-room: cannot write the maps in %smaps\n", folder.c_str());
    return 1;
  }
  if (!WriteWholeFile(Utf8ToWide(folder + "room.scene.json"), StyledJsonText(RoomDocument()))) {
    std::fprintf(stderr, "orvane-make-room: cannot write %sroom.scene.json\n", folder.c_str());
    return 1;
  }
  return 0;
}
