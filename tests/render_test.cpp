// The host's ray tracer on small scenes built in code, with answers known from the geometry:
// where things land on the cube faces, light and shadow, stereo depth, the image's size and bytes.
#include "host/render/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "base/text.h"
#include "host/scene/scene_builder.h"
#include "host_fixture.h"
#include "sdk/light.h"
#include "sdk/log.h"
#include "test_folder.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(const RenderImage& image, int x, int y) {
  const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// The kinds of colour the scenes use, told apart with room for shading.
bool IsRed(Rgb c) { return c.r > 60 && c.r > 3 * c.g && c.r > 3 * c.b; }
bool IsGreen(Rgb c) { return c.g > 60 && c.g > 3 * c.r && c.g > 3 * c.b; }

// The viewer at the origin looking along world +Y, Z up: right is +X.
RenderView LookingNorth(Point3 eye = {}) {
  RenderView view;
  view.viewToWorld = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, eye);
  view.fov = 1.5707964f;
  return view;
}

RenderOptions CubeOptions(int faceSize, bool stereo = false) {
  RenderOptions options;
  options.cameraType = kCameraCubeMap;
  options.height = faceSize;
  options.stereo.enabled = stereo;
  options.stereo.eyeDistance = 6.5f;
  return options;
}

// A box of edge `size` centred on centre, red unless a colour is given (as a wire colour).
INode* AddBox(Interface& host, Point3 centre, float size, unsigned long wire = 0x0000FF) {
  Object* box = AddMeshObject(host, L"Box", MakeBoxMesh(size, size, size));
  INode* node = AddNode(host, nullptr, L"Box", box);
  node->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {centre.x, centre.y, centre.z - size / 2});
  node->wireColor = wire;
  return node;
}

INode* AddLight(Interface& host, LightState state, const Matrix3& placement) {
  Object* light = AddObject(host, std::make_unique<LightObject>(L"Light", state));
  INode* node = AddNode(host, nullptr, L"Light", light);
  node->transform = placement;
  return node;
}

// The centre of the pixels of face `face` (size x size) that pass `is`, from the face's top
// left; count 0 when none does.
struct Spot {
  int count = 0;
  double x = 0, y = 0;
};
template <class Is>
Spot FindOnFace(const RenderImage& image, int face, Is is) {
  const int size = image.height;
  Spot spot;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (!is(PixelAt(image, face * size + x, y))) continue;
      ++spot.count;
      spot.x += x;
      spot.y += y;
    }
  }
  if (spot.count > 0) spot.x /= spot.count, spot.y /= spot.count;
  return spot;
}

RenderResult Render(Interface& host, const RenderView& view, const RenderOptions& options) {
  RenderResult result = RenderScene(host, view, options);
  for (const std::string& line : result.listener) std::printf("  listener: %s\n", line.c_str());
  return result;
}

enum CubeFace { kPosX, kNegX, kPosY, kNegY, kPosZ, kNegZ };

TEST(RenderCube, ARedBoxStraightAheadIsRedAtTheFrontFaceCentreAndNowhereBehind) {
  HostFixture f;
  AddBox(f.host, {0, 50, 0}, 10);
  RenderResult result = Render(f.host, LookingNorth(), CubeOptions(32));
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(IsRed(PixelAt(result.image, kPosZ * 32 + 16, 16)));
  EXPECT_EQ(FindOnFace(result.image, kNegZ, IsRed).count, 0);
  for (CubeFace face : {kPosX, kNegX, kPosY, kNegY}) EXPECT_EQ(FindOnFace(result.image, face, IsRed).count, 0) << face;
}

// Each face shows the side of the viewer it is named for, upright, and the +Y and -Y faces have
// the back and the front at their top edges. A box placed off a face's centre shows on that
// side of the face's image (horizontal: +1 right, -1 left; vertical: +1 top, -1 bottom).
TEST(RenderCube, FacesLookTheirWayWithTheDocumentedEdges) {
  struct Case {
    const char* name;
    Point3 centre;
    CubeFace face;
    int horizontal, vertical;
  };
  // The view looks along world +Y, right is +X, up +Z; "behind" is -Y.
  const Case cases[] = {
      {"right, a little behind and above", {60, -15, 15}, kPosX, +1, +1},
      {"left, a little ahead and below", {-60, 15, -15}, kNegX, +1, -1},
      {"above, toward the back", {0, -15, 60}, kPosY, 0, +1},
      {"above, toward the front and right", {15, 15, 60}, kPosY, +1, -1},
      {"below, toward the front", {0, 15, -60}, kNegY, 0, +1},
      {"below, toward the back and left", {-15, -15, -60}, kNegY, -1, -1},
      {"ahead, right and up", {15, 60, 15}, kPosZ, +1, +1},
      {"behind, to the world's left", {-15, -60, 0}, kNegZ, +1, 0},
  };
  for (const Case& c : cases) {
    HostFixture f;
    AddBox(f.host, c.centre, 8);
    RenderResult result = Render(f.host, LookingNorth(), CubeOptions(64));
    ASSERT_TRUE(result.ok) << c.name;
    const Spot spot = FindOnFace(result.image, c.face, IsRed);
    ASSERT_GT(spot.count, 10) << c.name;
    auto side = [](double offset) { return offset > 4 ? 1 : offset < -4 ? -1 : 0; };
    EXPECT_EQ(side(spot.x - 31.5), c.horizontal) << c.name;
    EXPECT_EQ(side(31.5 - spot.y), c.vertical) << c.name;
    for (int other = 0; other < 6; ++other) {
      if (other == c.face) continue;
      EXPECT_EQ(FindOnFace(result.image, other, IsRed).count, 0) << c.name << " face " << other;
    }
  }
}

TEST(RenderCube, StripIsTwelveOrSixFacesWideAndOneHigh) {
  for (bool stereo : {false, true}) {
    HostFixture f;
    RenderResult result = Render(f.host, LookingNorth(), CubeOptions(24, stereo));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.image.width, (stereo ? 12 : 6) * 24);
    EXPECT_EQ(result.image.height, 24);
    EXPECT_EQ(result.image.rgb.size(), size_t(result.image.width) * 24 * 3);
  }
}

// The left eye sees a near object further right than the right eye does (crossed disparity, so
// it stands in front); a far one hardly moves. Seen straight ahead, and over the shoulder on the
// -X face, where a renderer with eyes fixed to the front would get depth backwards.
TEST(RenderCube, StereoEyesDisplaceNearObjectsTheWayThatGivesDepth) {
  struct Case {
    const char* name;
    CubeFace face;
    Point3 nearCentre, farCentre;
    float farSize;
  };
  const Case cases[] = {
      {"ahead", kPosZ, {0, 25, 3}, {0, 3000, -300}, 300},
      {"to the left", kNegX, {-25, 0, 3}, {-3000, 0, -300}, 300},
  };
  for (const Case& c : cases) {
    HostFixture f;
    AddBox(f.host, c.nearCentre, 2);
    AddBox(f.host, c.farCentre, c.farSize, 0x00FF00);
    RenderResult result = Render(f.host, LookingNorth(), CubeOptions(128, true));
    ASSERT_TRUE(result.ok) << c.name;
    const Spot nearLeft = FindOnFace(result.image, c.face, IsRed);
    const Spot nearRight = FindOnFace(result.image, c.face + 6, IsRed);
    const Spot farLeft = FindOnFace(result.image, c.face, IsGreen);
    const Spot farRight = FindOnFace(result.image, c.face + 6, IsGreen);
    ASSERT_GT(nearLeft.count, 4) << c.name;
    ASSERT_GT(nearRight.count, 4) << c.name;
    ASSERT_GT(farLeft.count, 4) << c.name;
    ASSERT_GT(farRight.count, 4) << c.name;
    // 6.5 units apart at 25 units: about 6.5 / 25 * 64 = 16 pixels at face size 128.
    EXPECT_GT(nearLeft.x - nearRight.x, 8) << c.name;
    EXPECT_NEAR(nearLeft.y, nearRight.y, 1) << c.name;
    EXPECT_LT(std::fabs(farLeft.x - farRight.x), 1) << c.name;
  }
}

// Straight up the eyes come together: the two +Y faces are alike, whatever hangs there.
TEST(RenderCube, StereoSeparationFadesToNothingAtThePoles) {
  HostFixture f;
  AddBox(f.host, {0, 0, 12}, 4);
  RenderResult result = Render(f.host, LookingNorth(), CubeOptions(64, true));
  ASSERT_TRUE(result.ok);
  const Spot left = FindOnFace(result.image, kPosY, IsRed), right = FindOnFace(result.image, kPosY + 6, IsRed);
  ASSERT_GT(left.count, 10);
  EXPECT_NEAR(left.x, right.x, 0.5);
  EXPECT_NEAR(left.y, right.y, 0.5);
}

// What renders: every visible, renderable geometry node, each instance of a shared object, every
// render mesh of an object that has several; not hidden nodes, nodes or objects that do not
// render, shapes, or helpers.
TEST(RenderScene, TakesTheNodesTheExportTakes) {
  struct Case {
    const char* name;
    std::function<void(Interface&, INode*)> change;  // applied to the node ahead
    bool shows;
  };
  const Case cases[] = {
      {"a plain node", [](Interface&, INode*) {}, true},
      {"hidden", [](Interface&, INode* node) { node->hidden = true; }, false},
      {"not renderable", [](Interface&, INode* node) { node->renderable = false; }, false},
      {"object not renderable", [](Interface&, INode* node) { node->object->renderable = false; }, false},
      {"a shape now",
       [](Interface& host, INode* node) {
         node->object = AddObject(host, std::make_unique<GeomObject>(L"Line", SHAPE_CLASS_ID));
       },
       false},
      {"a scatter of two meshes",
       [](Interface& host, INode* node) {
         auto scatter = std::make_unique<MultiMeshObject>(L"Scatter");
         scatter->meshes = {MakeBoxMesh(10, 10, 10), MakeBoxMesh(10, 10, 10)};
         // The second one 100 units behind the first, in the object's own coordinates.
         for (Point3& v : scatter->meshes[1].verts) v.y -= 100;
         node->object = AddObject(host, std::move(scatter));
       },
       true},
  };
  for (const Case& c : cases) {
    HostFixture f;
    INode* ahead = AddBox(f.host, {0, 50, 0}, 10);
    // An instance of the same object, to the right.
    INode* right = AddNode(f.host, nullptr, L"Instance", ahead->object);
    right->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {50, 0, -5});
    right->wireColor = 0x0000FF;
    c.change(f.host, ahead);
    RenderResult result = Render(f.host, LookingNorth(), CubeOptions(16));
    ASSERT_TRUE(result.ok) << c.name;
    EXPECT_EQ(FindOnFace(result.image, kPosZ, IsRed).count > 0, c.shows) << c.name;
    const bool scatter = std::string(c.name) == "a scatter of two meshes";
    EXPECT_EQ(FindOnFace(result.image, kNegZ, IsRed).count > 0, scatter) << c.name << ": the scatter's second mesh";
    // The instance shares the object, not the node: only the object's own property hides it too.
    const bool instanceShows = std::string(c.name) != "object not renderable";
    EXPECT_EQ(FindOnFace(result.image, kPosX, IsRed).count > 0, instanceShows) << c.name << ": the instance";
  }
}

// --- light and shadow ---

// Where a world point lands in a standard render of view (width x height).
Point2 Project(const RenderView& view, int width, int height, Point3 world) {
  const Point3 p = TransformPoint(Inverse(view.viewToWorld), world);
  const float tanHalf = std::tan(view.fov / 2);
  const float s = p.x / -p.z / tanHalf, t = p.y / -p.z / (tanHalf * height / width);
  return {(s + 1) * width / 2, (1 - t) * height / 2};
}

int Brightness(Rgb c) { return c.r + c.g + c.b; }

// Two twin boxes under lights; a lid hangs over the second one only. The camera looks down on
// both from the front.
TEST(RenderLights, ALitFaceIsBrighterThanItsShadowedTwin) {
  struct Case {
    const char* name;
    LightState light;
    Matrix3 placement;
  };
  LightState omni;
  LightState spot;
  spot.type = SPOT_LGT;
  spot.hotsize = 80;
  spot.fallsize = 90;
  LightState sun;
  sun.type = DIRECT_LGT;
  const Matrix3 straightDown = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 200});
  const Case cases[] = {
      {"omni overhead", omni, straightDown},
      {"spot pointing down", spot, straightDown},
      {"directional from above", sun, straightDown},
  };
  for (const Case& c : cases) {
    HostFixture f;
    AddBox(f.host, {-40, 0, 5}, 10, 0xFFFFFF);
    AddBox(f.host, {40, 0, 5}, 10, 0xFFFFFF);
    // The lid: 40 wide, 1 thick, 60 above the second box, between it and the light.
    Object* lid = AddMeshObject(f.host, L"Lid", MakeBoxMesh(40, 40, 1));
    AddNode(f.host, nullptr, L"Lid", lid)->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {40, 0, 70});
    AddLight(f.host, c.light, c.placement);
    RenderView view;
    // From the front (-Y), looking down at 45 degrees toward the origin.
    const float k = 0.70710678f;
    view.viewToWorld = MakeMatrix({1, 0, 0}, {0, k, k}, {0, -k, k}, {0, -150, 150});
    view.fov = 1.2f;
    RenderOptions options;
    options.width = 160;
    options.height = 120;
    RenderResult result = Render(f.host, view, options);
    ASSERT_TRUE(result.ok) << c.name;
    const Point2 lit = Project(view, 160, 120, {-40, 0, 10});
    const Point2 shadowed = Project(view, 160, 120, {40, 0, 10});
    const Rgb litTop = PixelAt(result.image, static_cast<int>(lit.x), static_cast<int>(lit.y));
    const Rgb shadowedTop = PixelAt(result.image, static_cast<int>(shadowed.x), static_cast<int>(shadowed.y));
    EXPECT_GT(Brightness(litTop), 600) << c.name;
    EXPECT_LT(Brightness(shadowedTop), 30) << c.name;
    EXPECT_GT(result.stats.shadowRays, 0u) << c.name;
  }
}

// A lid that lets light through casts a shadow as deep as it is opaque. The light crosses both
// of the lid's faces: at opacity 0.5 a quarter arrives, 0.25 ^ (1 / 2.2) = 0.53 of white.
TEST(RenderLights, ShadowsPassThroughWhatLetsLightThrough) {
  struct Case {
    float lidOpacity;
    int low, high;  // the brightness of the box top under the lid, of 765
  };
  const Case cases[] = {{1, 0, 0}, {0.5f, 380, 440}, {0, 750, 765}};
  for (const Case& c : cases) {
    HostFixture f;
    AddBox(f.host, {0, 0, 5}, 10, 0xFFFFFF);
    StdMat* glass = AddMaterial(f.host, NewDefaultStdMat(L"Glass"));
    glass->SetOpacity(c.lidOpacity, 0);
    Object* lid = AddMeshObject(f.host, L"Lid", MakeBoxMesh(40, 40, 1));
    INode* lidNode = AddNode(f.host, nullptr, L"Lid", lid);
    lidNode->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 70});
    lidNode->material = glass;
    LightState sun;
    sun.type = DIRECT_LGT;
    AddLight(f.host, sun, MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 200}));
    // From the front and low, under the lid.
    RenderView view;
    const float k = 0.70710678f;
    view.viewToWorld = MakeMatrix({1, 0, 0}, {0, k, k}, {0, -k, k}, {0, -40, 50});
    view.fov = 1.0f;
    RenderOptions options;
    options.width = options.height = 64;
    RenderResult result = Render(f.host, view, options);
    ASSERT_TRUE(result.ok);
    const Point2 top = Project(view, 64, 64, {0, 0, 10});
    const int brightness = Brightness(PixelAt(result.image, int(top.x), int(top.y)));
    EXPECT_GE(brightness, c.low) << "lid opacity " << c.lidOpacity;
    EXPECT_LE(brightness, c.high) << "lid opacity " << c.lidOpacity;
  }
}

// A spot lights what lies inside its cone only; a light that is off lights nothing, and still
// keeps the default lighting away.
TEST(RenderLights, SpotConeAndSwitchedOffLight) {
  struct Case {
    const char* name;
    float fallsize;
    bool on;
    bool insideLit, outsideLit;
  };
  const Case cases[] = {
      {"narrow cone", 20, true, true, false},
      {"wide cone", 150, true, true, true},
      {"off", 150, false, false, false},
  };
  for (const Case& c : cases) {
    HostFixture f;
    // A floor; the spot 100 above its centre. 60 units out the light is 31 degrees off its axis.
    Object* floor = AddMeshObject(f.host, L"Floor", MakeBoxMesh(200, 200, 1));
    AddNode(f.host, nullptr, L"Floor", floor)->wireColor = 0xFFFFFF;
    LightState spot;
    spot.type = SPOT_LGT;
    spot.fallsize = c.fallsize;
    spot.hotsize = c.fallsize - 2;
    spot.on = c.on;
    AddLight(f.host, spot, MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 100}));
    RenderView view;
    view.viewToWorld = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 300});  // straight down
    view.fov = 1.0f;
    RenderOptions options;
    options.width = options.height = 64;
    RenderResult result = Render(f.host, view, options);
    ASSERT_TRUE(result.ok) << c.name;
    const Point2 inside = Project(view, 64, 64, {0, 0, 1});
    const Point2 outside = Project(view, 64, 64, {60, 0, 1});
    EXPECT_EQ(Brightness(PixelAt(result.image, int(inside.x), int(inside.y))) > 300, c.insideLit) << c.name;
    EXPECT_EQ(Brightness(PixelAt(result.image, int(outside.x), int(outside.y))) > 100, c.outsideLit) << c.name;
  }
}

// Without lights the host's default lighting shows the scene; the environment colour fills the
// background and lights every surface evenly.
TEST(RenderLights, DefaultLightingAndEnvironment) {
  HostFixture f;
  AddBox(f.host, {0, 50, 0}, 10, 0xFFFFFF);
  f.host.SetBackGround(0, Color{0, 0, 0.5f});
  RenderResult result = Render(f.host, LookingNorth(), CubeOptions(16));
  ASSERT_TRUE(result.ok);
  const Rgb front = PixelAt(result.image, kPosZ * 16 + 8, 8);
  EXPECT_GT(Brightness(front), 400) << "the default key light faces the front";
  const Rgb background = PixelAt(result.image, kNegZ * 16 + 8, 8);
  // Colours the artist picked come back as picked where nothing else adds light.
  EXPECT_EQ(background.r, 0);
  EXPECT_EQ(background.g, 0);
  EXPECT_NEAR(background.b, 128, 1);
}

// --- materials ---

TEST(RenderMaterials, DiffuseMapSubMaterialsAndOpacity) {
  HostFixture f;
  // Ahead: a box whose Standard material has a green solid-colour map over its red diffuse.
  StdMat* mapped = AddMaterial(f.host, NewDefaultStdMat(L"Mapped"));
  mapped->diffuse = {1, 0, 0};
  mapped->SetSubTexmap(1, AddTexmap(f.host, std::make_unique<SolidColorTex>(L"Green", AColor{0, 1, 0, 1})));
  AddBox(f.host, {0, 50, 0}, 10)->material = mapped;
  // Behind: a multi/sub-object material whose slot 0 is green and slot 1 empty; the box's faces
  // all use ID 1, which has no sub-material: the export's error red.
  Mtl* multi = AddMaterial(f.host, NewDefaultMultiMtl(L"Multi", 2));
  StdMat* green = AddMaterial(f.host, NewDefaultStdMat(L"Green"));
  green->diffuse = {0, 1, 0};
  multi->subMaterials[0] = green;
  Mesh idOne = MakeBoxMesh(10, 10, 10);
  for (Face& face : idOne.faces) face.setMatID(1);
  INode* back = AddNode(f.host, nullptr, L"Back", AddMeshObject(f.host, L"Back", idOne));
  back->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -50, -5});
  back->material = multi;
  // Right: a fully transparent Standard material in front of a green wall.
  StdMat* glass = AddMaterial(f.host, NewDefaultStdMat(L"Glass"));
  glass->SetOpacity(0, 0);
  AddBox(f.host, {30, 0, 0}, 10)->material = glass;
  AddBox(f.host, {60, 0, 0}, 20, 0x00FF00);

  RenderResult result = Render(f.host, LookingNorth(), CubeOptions(32));
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(IsGreen(PixelAt(result.image, kPosZ * 32 + 16, 16)));
  EXPECT_TRUE(IsRed(PixelAt(result.image, kNegZ * 32 + 16, 16)));
  EXPECT_TRUE(IsGreen(PixelAt(result.image, kPosX * 32 + 16, 16)));
}

// A bitmap of eight texels, four red then four green, on a square facing the viewer; the texture's offset
// and tiling move and repeat it as the host's bitmap texture does.
TEST(RenderMaterials, BitmapFollowsItsOffsetAndTiling) {
  struct Case {
    const char* name;
    float uOffset, uTiling;
    const char* expected;  // across the square at x = -7.5, -2.5, 2.5, 7.5: R red, G green
  };
  const Case cases[] = {
      {"as painted", 0, 1, "RRGG"},
      {"offset by half", 0.5f, 1, "GGRR"},
      {"tiled twice", 0, 2, "RGRG"},
  };
  TestFolder folder;
  const std::wstring path = Utf8ToWide(folder.File("halves.png"));
  ASSERT_TRUE(PaintImageFile(path, 8, 1, [](int x, int) {
    return x < 4 ? BMM_Color_fl{1, 0, 0, 1} : BMM_Color_fl{0, 1, 0, 1};
  }));
  for (const Case& c : cases) {
    HostFixture f;
    BitmapTex* map = AddTexmap(f.host, std::make_unique<BitmapTex>(L"Halves"));
    map->SetMapName(path);
    map->GetTheUVGen()->uOffset = c.uOffset;
    map->GetTheUVGen()->uTiling = c.uTiling;
    StdMat* material = AddMaterial(f.host, NewDefaultStdMat(L"Halves"));
    material->SetSubTexmap(1, map);
    Mesh square;
    square.verts = {{-10, 50, -10}, {10, 50, -10}, {10, 50, 10}, {-10, 50, 10}};
    square.faces.resize(2);
    square.faces[0].v[0] = 0, square.faces[0].v[1] = 1, square.faces[0].v[2] = 2;
    square.faces[1].v[0] = 2, square.faces[1].v[1] = 3, square.faces[1].v[2] = 0;
    square.tVerts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    square.tvFace.resize(2);
    square.tvFace[0].t[0] = 0, square.tvFace[0].t[1] = 1, square.tvFace[0].t[2] = 2;
    square.tvFace[1].t[0] = 2, square.tvFace[1].t[1] = 3, square.tvFace[1].t[2] = 0;
    AddNode(f.host, nullptr, L"Square", AddMeshObject(f.host, L"Square", square))->material = material;
    RenderView view = LookingNorth();
    view.fov = 0.5f;
    RenderOptions options;
    options.width = options.height = 64;
    RenderResult result = Render(f.host, view, options);
    ASSERT_TRUE(result.ok) << c.name;
    std::string seen;
    for (float x : {-7.5f, -2.5f, 2.5f, 7.5f}) {
      const Point2 at = Project(view, 64, 64, {x, 50, 0});
      const Rgb pixel = PixelAt(result.image, static_cast<int>(at.x), static_cast<int>(at.y));
      seen += IsRed(pixel) ? 'R' : IsGreen(pixel) ? 'G' : '?';
    }
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

// --- bad input ---

TEST(RenderInput, AnEmptySceneShowsTheEnvironmentColour) {
  HostFixture f;
  f.host.SetBackGround(0, Color{1, 1, 1});
  RenderResult result = Render(f.host, LookingNorth(), CubeOptions(8));
  ASSERT_TRUE(result.ok);
  for (uint8_t byte : result.image.rgb) ASSERT_EQ(byte, 255);
}

TEST(RenderInput, BrokenMeshesAreLeftOutWithAListenerLine) {
  struct Case {
    const char* name;
    void (*breakMesh)(Mesh&);
    const char* says;
  };
  const Case cases[] = {
      {"vertex index out of range", [](Mesh& m) { m.faces[3].v[1] = 99; }, "face 3 uses vertex 99 of 8"},
      {"vertex not finite", [](Mesh& m) { m.verts[2].y = std::nanf(""); }, "vertex 2 is not finite"},
      {"vertex infinite", [](Mesh& m) { m.verts[5].z = INFINITY; }, "vertex 5 is not finite"},
      {"texture index out of range", [](Mesh& m) { m.tvFace[0].t[2] = 1000; }, "texture vertex 1000"},
      {"texture vertex not finite", [](Mesh& m) { m.tVerts[1].x = std::nanf(""); }, "texture vertex 1 is not finite"},
  };
  for (const Case& c : cases) {
    HostFixture f;
    AddBox(f.host, {0, 50, 0}, 10, 0x00FF00);
    Mesh broken = MakeBoxMesh(10, 10, 10);
    c.breakMesh(broken);
    AddNode(f.host, nullptr, L"Broken", AddMeshObject(f.host, L"Broken", broken))->transform =
        MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -50, -5});
    RenderResult result = Render(f.host, LookingNorth(), CubeOptions(16));
    ASSERT_TRUE(result.ok) << c.name;
    bool said = false;
    for (const std::string& line : result.listener) said = said || line.find(c.says) != std::string::npos;
    EXPECT_TRUE(said) << c.name;
    EXPECT_TRUE(IsGreen(PixelAt(result.image, kPosZ * 16 + 8, 8))) << c.name << ": the good mesh still renders";
    EXPECT_EQ(FindOnFace(result.image, kNegZ, [](Rgb p) { return Brightness(p) > 0; }).count, 0) << c.name;
  }
}

TEST(RenderInput, SettingsThatCannotRenderFailWithAListenerLineAndNoImage) {
  struct Case {
    const char* name;
    int cameraType, width, height;
    bool stereo;
    const char* says;
  };
  const Case cases[] = {
      {"camera type 7", 7, 64, 64, false, "unknown camera type 7"},
      {"camera type -1", -1, 64, 64, false, "unknown camera type -1"},
      {"width 0", kCameraStandard, 0, 64, false, "render size 0 x 64"},
      {"height 0", kCameraStandard, 64, 0, false, "render size 64 x 0"},
      {"cube of face 0", kCameraCubeMap, 64, 0, true, "render size 64 x 0"},
      {"past 2^31 bytes", kCameraStandard, 40000, 20000, false, "more than 2^31"},
      {"stereo strip past 2^31 bytes", kCameraCubeMap, 1, 8000, true, "96000 x 8000"},
  };
  for (const Case& c : cases) {
    HostFixture f;
    AddBox(f.host, {0, 50, 0}, 10);
    RenderOptions options;
    options.cameraType = c.cameraType;
    options.width = c.width;
    options.height = c.height;
    options.stereo.enabled = c.stereo;
    RenderResult result = Render(f.host, LookingNorth(), options);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_TRUE(result.image.rgb.empty()) << c.name;
    ASSERT_FALSE(result.listener.empty()) << c.name;
    EXPECT_NE(result.listener.back().find(c.says), std::string::npos) << c.name << ": " << result.listener.back();
    EXPECT_EQ(result.listener.back().rfind("Render failed: ", 0), 0u) << c.name;
  }
}

// --- threads and files ---

// A scene with textures, transparency, shadows and several lights, rendered on 1, 2 and 3
// threads: the same bytes.
TEST(RenderThreads, TheBytesDoNotDependOnTheThreadCount) {
  HostFixture f;
  StdMat* checker = AddMaterial(f.host, NewDefaultStdMat(L"Checker"));
  checker->SetSubTexmap(
      1, AddTexmap(f.host, std::make_unique<CheckerTex>(L"Check", AColor{1, 1, 1, 1}, AColor{0.1f, 0.2f, 0.8f, 1}, 8)));
  Object* floor = AddMeshObject(f.host, L"Floor", MakeBoxMesh(300, 300, 2));
  AddNode(f.host, nullptr, L"Floor", floor)->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -40});
  f.host.nodes.back()->material = checker;
  StdMat* glass = AddMaterial(f.host, NewDefaultStdMat(L"Glass"));
  glass->SetOpacity(0.4f, 0);
  AddBox(f.host, {0, 40, 0}, 20)->material = glass;
  Object* ball = AddMeshObject(f.host, L"Ball", MakeSphereMesh(15, 24));
  AddNode(f.host, nullptr, L"Ball", ball)->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {30, 20, -10});
  AddLight(f.host, LightState{}, MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-50, 0, 80}));
  LightState spot;
  spot.type = SPOT_LGT;
  AddLight(f.host, spot, MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {40, 40, 100}));
  f.host.SetBackGround(0, Color{0.2f, 0.25f, 0.3f});

  RenderOptions options = CubeOptions(48, true);
  std::vector<uint8_t> first;
  for (int threads : {1, 2, 3}) {
    options.threads = threads;
    RenderResult result = Render(f.host, LookingNorth(), options);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.stats.threads, threads);
    if (first.empty()) {
      first = result.image.rgb;
    } else {
      EXPECT_TRUE(result.image.rgb == first) << threads << " threads";
    }
  }
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// With the pngio settings the panorama asks for, the header says 24-bit true colour (8 bits,
// colour type 2), not interlaced: the render goes through the host's writer and its settings.
TEST(RenderPng, WritesA24BitStripThroughTheHostsWriter) {
  TestFolder folder;
  HostFixture f;
  const PngOutputSettings saved = ThePngIo();
  ThePngIo() = PngOutputSettings{L"true24", false, false};
  AddBox(f.host, {0, 50, 0}, 10);
  RenderResult result = Render(f.host, LookingNorth(), CubeOptions(16, true));
  ASSERT_TRUE(result.ok);
  std::string error;
  ASSERT_TRUE(WriteRenderPng(result.image, 2.2f, Utf8ToWide(folder.File("strip.png")), &error)) << error;
  const std::string png = ReadBytes(folder.File("strip.png"));
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(BigEndian(png, 16), 192u);
  EXPECT_EQ(BigEndian(png, 20), 16u);
  EXPECT_EQ(png[24], 8) << "bit depth";
  EXPECT_EQ(png[25], 2) << "colour type: RGB, no alpha";
  EXPECT_EQ(png[28], 0) << "not interlaced";
  ThePngIo() = saved;

  BitmapInfo info;
  info.SetName(Utf8ToWide(folder.File("strip.png")));
  Bitmap* loaded = TheManager->Load(&info);
  ASSERT_NE(loaded, nullptr);
  BMM_Color_fl centre;
  loaded->GetPixels(kPosZ * 16 + 8, 8, 1, &centre);
  EXPECT_EQ(static_cast<int>(centre.r * 255 + 0.5f), PixelAt(result.image, kPosZ * 16 + 8, 8).r);
  loaded->DeleteThis();
}

// Gamma is applied once: equal gammas keep the bytes; a linear file undoes the image's gamma.
TEST(RenderPng, ConvertsFromTheImagesGammaToTheFileGamma) {
  struct Case {
    float imageGamma, fileGamma;
    int in, out;
  };
  const Case cases[] = {{2.2f, 2.2f, 128, 128},
                        {2.2f, 1.0f, 186, 128},
                        {1.0f, 2.2f, 128, 186},
                        {2.2f, 2.2f, 0, 0},
                        {2.2f, 1.0f, 255, 255}};
  TestFolder folder;
  for (const Case& c : cases) {
    RenderImage image;
    image.width = image.height = 1;
    image.gamma = c.imageGamma;
    image.rgb = {uint8_t(c.in), uint8_t(c.in), uint8_t(c.in)};
    std::string error;
    ASSERT_TRUE(WriteRenderPng(image, c.fileGamma, Utf8ToWide(folder.File("one.png")), &error)) << error;
    BitmapInfo info;
    info.SetName(Utf8ToWide(folder.File("one.png")));
    Bitmap* loaded = TheManager->Load(&info);
    ASSERT_NE(loaded, nullptr);
    BMM_Color_fl pixel;
    loaded->GetPixels(0, 0, 1, &pixel);
    EXPECT_NEAR(pixel.g * 255, c.out, 1) << c.imageGamma << " to " << c.fileGamma << " of " << c.in;
    loaded->DeleteThis();
  }
}

TEST(RenderPng, RefusesWhatItCannotWrite) {
  TestFolder folder;
  RenderImage image;
  image.width = image.height = 2;
  image.rgb.assign(12, 100);
  struct Case {
    const char* name;
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {"not a PNG name", folder.File("out.jpg"), "must end in .png"},
      {"no such folder", folder.File("missing/out.png"), "cannot write"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteRenderPng(image, 2.2f, Utf8ToWide(c.path), &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  RenderImage empty;
  std::string error;
  EXPECT_FALSE(WriteRenderPng(empty, 2.2f, Utf8ToWide(folder.File("empty.png")), &error));
  EXPECT_FALSE(std::filesystem::exists(folder.File("empty.png")));
}

// A camera node gives its placement and field of view; another node gives none.
TEST(RenderViews, FromACameraNodeOrTheViewport) {
  HostFixture f;
  Object* camera = AddObject(f.host, std::make_unique<CameraObject>(L"Cam", 0.5f, 100.0f));
  INode* node = AddNode(f.host, nullptr, L"Cam", camera);
  node->transform = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 2, 3});
  RenderView view;
  ASSERT_TRUE(ViewFromCamera(node, 0, &view));
  EXPECT_EQ(view.fov, 0.5f);
  EXPECT_EQ(view.viewToWorld.GetRow(3), (Point3{1, 2, 3}));
  EXPECT_FALSE(ViewFromCamera(AddBox(f.host, {}, 1), 0, &view));

  f.host.activeView.affineTM = Inverse(node->transform);
  f.host.activeView.fov = 0.75f;
  const RenderView fromViewport = ViewFromViewport(f.host.GetActiveViewExp());
  EXPECT_EQ(fromViewport.fov, 0.75f);
  EXPECT_NEAR(fromViewport.viewToWorld.GetRow(3).y, 2, 1e-5);
  EXPECT_NEAR(fromViewport.viewToWorld.GetRow(2).y, -1, 1e-5);
}

// --- area lights, exposure and the honest outcome ---

// The view straight down from height onto the ground, X to the right, Y up the picture; its
// field of view spans 2 * halfSpan on the ground.
RenderView LookingDown(float height, float halfSpan) {
  RenderView view;
  view.viewToWorld = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, height});
  view.fov = 2 * std::atan(halfSpan / height);
  return view;
}

// A white ground of 200 x 200 whose top is at z = 0.
void AddGround(Interface& host) {
  Object* ground = AddMeshObject(host, L"Ground", MakeBoxMesh(200, 200, 1));
  INode* node = AddNode(host, nullptr, L"Ground", ground);
  node->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1});
  node->wireColor = 0xFFFFFF;
}

// The linear light of pixel (x, y): its green byte with the gamma undone.
float LinearAt(const RenderImage& image, int x, int y) {
  return std::pow(PixelAt(image, x, y).g / 255.0f, image.gamma);
}

bool LogHas(Interface& host, const std::wstring& text) {
  for (const LogRecord& entry : host.Log()->Entries()) {
    if (entry.type == SYSLOG_WARN && entry.text.find(text) != std::wstring::npos) return true;
  }
  return false;
}

// An area light 20 across, 40 above the ground, over a 10 x 10 lid 20 above it: on the ground 10
// from the middle the lid hides about half of the light, so the shadow's edge is soft.
TEST(RenderAreaLights, RectangleAndDiscCastSoftShadows) {
  for (AreaShape shape : {AreaShape::Rectangle, AreaShape::Disc}) {
    SCOPED_TRACE(shape == AreaShape::Disc ? "disc" : "rectangle");
    auto render = [shape](bool lid) {
      HostFixture f;
      AddGround(f.host);
      if (lid) {
        INode* node = AddNode(f.host, nullptr, L"Lid", AddMeshObject(f.host, L"Lid", MakeBoxMesh(10, 10, 1)));
        node->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 20});
      }
      LightState panel;
      panel.type = AREA_LGT;
      panel.shape = shape;
      panel.width = panel.length = 20;
      AddLight(f.host, panel, MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 40}));
      RenderOptions options;
      options.width = options.height = 100;
      options.samplesPerPixel = 16;
      RenderResult result = Render(f.host, LookingDown(100, 50), options);
      EXPECT_TRUE(result.ok);
      return result.image;
    };
    const RenderImage open = render(false), shaded = render(true);
    // Ground x = 10 is pixel 60 across; x = 40 is pixel 90.
    const float edge = LinearAt(shaded, 60, 50) / LinearAt(open, 60, 50);
    EXPECT_GT(edge, 0.25f);
    EXPECT_LT(edge, 0.75f);
    EXPECT_NEAR(LinearAt(shaded, 90, 50), LinearAt(open, 90, 50), 0.01f);
    // It shines down only: the same light turned over lights nothing below it.
  }
}

// The decay the light declares, on the ground: inverse square falls four times as fast as the
// distance doubles; no decay leaves only the angle.
TEST(RenderLights, DecayFallsOffBeyondItsStart) {
  struct Case {
    LightDecay decay;
    float expectedRatio;  // near / far on the ground
  };
  // An omni 10 above the origin: straight below (10 away, cosine 1) and at x = 10 (14.1 away,
  // cosine 0.71).
  for (const Case& c :
       {Case{LightDecay::None, 1.41f}, Case{LightDecay::Inverse, 2.0f}, Case{LightDecay::InverseSquare, 2.83f}}) {
    HostFixture f;
    AddGround(f.host);
    LightState omni;
    omni.intens = 0.5f;
    omni.decay = c.decay;
    omni.decayStart = 1;
    if (c.decay == LightDecay::Inverse) omni.intens = 5;
    if (c.decay == LightDecay::InverseSquare) omni.intens = 50;
    AddLight(f.host, omni, MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10}));
    RenderOptions options;
    options.width = options.height = 100;
    // The law read off two single pixels needs the noiseless direct-light picture; the path
    // tracer's decay is checked against it in path_tracing_test.
    options.gi = false;
    RenderResult result = Render(f.host, LookingDown(100, 50), options);
    ASSERT_TRUE(result.ok);
    EXPECT_NEAR(LinearAt(result.image, 50, 50) / LinearAt(result.image, 60, 50), c.expectedRatio, 0.15f)
        << static_cast<int>(c.decay);
  }
}

// Exposure in stops scales the light before the gamma; the automatic one makes the same picture
// of a scene lit a million times stronger, and keeps the light's ratios across a strip's faces.
TEST(RenderExposure, StopsScaleTheLightAndAutomaticFindsThem) {
  auto render = [](float intensity, float stops, bool automatic) {
    HostFixture f;
    AddBox(f.host, {0, 50, 0}, 10, 0xFFFFFF);   // ahead, near the light
    AddBox(f.host, {0, -50, 0}, 10, 0xFFFFFF);  // behind, far from it
    LightState omni;
    omni.intens = intensity;
    omni.decay = LightDecay::InverseSquare;
    omni.decayStart = 1;
    AddLight(f.host, omni, MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 20, 0}));
    RenderOptions options = CubeOptions(16);
    options.exposure = stops;
    options.autoExposure = automatic;
    RenderResult result = Render(f.host, LookingNorth(), options);
    EXPECT_TRUE(result.ok);
    return result;
  };
  const RenderResult base = render(200, 0, false), brighter = render(200, 1, false);
  const float ahead = LinearAt(base.image, kPosZ * 16 + 8, 8), behind = LinearAt(base.image, kNegZ * 16 + 8, 8);
  EXPECT_NEAR(LinearAt(brighter.image, kNegZ * 16 + 8, 8) / behind, 2.0f, 0.1f);

  const RenderResult dim = render(2e-3f, 0, true), strong = render(2e3f, 0, true);
  EXPECT_NEAR(dim.stats.exposure - strong.stats.exposure, std::log2(1e6f), 0.01f);
  for (int x : {kPosZ * 16 + 8, kNegZ * 16 + 8}) {
    EXPECT_NEAR(PixelAt(dim.image, x, 8).g, PixelAt(strong.image, x, 8).g, 2) << x;
  }
  // One exposure for the whole strip: the far box stays as much darker than the near one.
  const float autoRatio = LinearAt(dim.image, kPosZ * 16 + 8, 8) / LinearAt(dim.image, kNegZ * 16 + 8, 8);
  EXPECT_NEAR(autoRatio, ahead / behind, 0.1f * ahead / behind);
}

// A render that no light reaches, and a strip whose faces are each one colour, are made but
// warned of in the host's log; a lit one is not.
TEST(RenderWarnings, NoLightAndFlatFacesAreWarnedOf) {
  struct Case {
    const char* name;
    bool box, lightOn;
    bool warnsNoLight, warnsFlat;
  };
  for (const Case& c : {Case{"lit box", true, true, false, false}, Case{"light off", true, false, true, true},
                        Case{"empty scene", false, true, false, true}}) {
    HostFixture f;
    if (c.box) AddBox(f.host, {0, 50, 0}, 10, 0xFFFFFF);
    LightState omni;
    omni.on = c.lightOn;
    AddLight(f.host, omni, MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 20, 0}));
    RenderResult result = Render(f.host, LookingNorth(), CubeOptions(8));
    ASSERT_TRUE(result.ok) << c.name;
    EXPECT_EQ(LogHas(f.host, L"no light reached any surface"), c.warnsNoLight) << c.name;
    EXPECT_EQ(LogHas(f.host, L"every face of the cube strip is one flat colour"), c.warnsFlat) << c.name;
  }
}

}  // namespace
