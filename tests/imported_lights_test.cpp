// Lights of files made elsewhere, opened through the importer and rendered by the host's ray
// tracer: each kind lights where its file says, shadows fall behind occluders, and the decay the
// format declares shows on the floor.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/import/assimp_import.h"
#include "host/render/render.h"
#include "host/scene/scene_builder.h"
#include "sdk/host.h"
#include "sdk/light.h"
#include "sdk/log.h"
#include "tests/gltf_writer.h"
#include "tests/host_fixture.h"
#include "tests/test_folder.h"

namespace {

// Every scene below: a white 20 x 20 floor on the host's ground plane (z = 0), and a 1 x 1
// occluder 2 above the floor at (-5, 0). The camera looks straight down from 30 above the origin.
constexpr int kWidth = 120, kHeight = 120;
constexpr float kEyeHeight = 30;
constexpr float kHalfSpan = 12;  // the view covers x and y from -12 to 12 on the floor

RenderView TopView() {
  RenderView view;
  view.viewToWorld.SetRow(0, {1, 0, 0});
  view.viewToWorld.SetRow(1, {0, 1, 0});
  view.viewToWorld.SetRow(2, {0, 0, 1});
  view.viewToWorld.SetRow(3, {0, 0, kEyeHeight});
  view.fov = 2 * std::atan(kHalfSpan / kEyeHeight);
  return view;
}

// The linear light of the pixel that shows the floor at (x, y): the byte's gamma undone.
float FloorLight(const RenderImage& image, float x, float y) {
  const int px = static_cast<int>((x / kHalfSpan + 1) / 2 * kWidth);
  const int py = static_cast<int>((1 - y / kHalfSpan) / 2 * kHeight);
  const uint8_t* rgb = &image.rgb[(size_t(py) * image.width + px) * 3];
  return std::pow(rgb[1] / 255.0f, image.gamma);
}

// The floor and the occluder in glTF's Y-up terms (the import turns Y up into Z up: glTF
// (x, y, z) is the host's (x, -z, y)), with the lights and nodes the case adds.
std::string GltfScene(const std::string& lights, const std::string& lightNodes) {
  GltfWriter gltf;
  const int floor = gltf.AddFloats({-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, 10}, 3, true);
  const int up = gltf.AddFloats({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, 3);
  const int lid = gltf.AddFloats({-5.5f, 2, -0.5f, -4.5f, 2, -0.5f, -4.5f, 2, 0.5f, -5.5f, 2, 0.5f}, 3, true);
  const int indices = gltf.AddIndices({0, 2, 1, 0, 3, 2});
  auto primitive = [&](int positions) {
    return "{\"attributes\":{\"POSITION\":" + std::to_string(positions) + ",\"NORMAL\":" + std::to_string(up) +
           "},\"indices\":" + std::to_string(indices) + "}";
  };
  return gltf.Text(
      "\"extensionsUsed\":[\"KHR_lights_punctual\"],"
      "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[" +
      lights +
      "]}},"
      "\"scene\":0,\"scenes\":[{\"nodes\":[0,1,2]}],\"nodes\":["
      "{\"name\":\"Floor\",\"mesh\":0},{\"name\":\"Lid\",\"mesh\":1}," +
      lightNodes + "],\"meshes\":[{\"primitives\":[" + primitive(floor) + "]},{\"primitives\":[" + primitive(lid) +
      "]}]");
}

// A glTF light node at glTF position p; pointing straight down (glTF lights shine along their
// node's -Z, turned by -90 degrees about X) when down is set.
std::string GltfLightNode(const std::string& position, bool down) {
  return "{\"name\":\"Lamp\",\"translation\":" + position + (down ? ",\"rotation\":[-0.70710678,0,0,0.70710678]" : "") +
         ",\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}}";
}

// A Collada floor under a spot 4 above (5, 0) whose cone is 40 degrees across, and an ambient
// light; Z up, metres.
std::string ColladaSpotScene() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
<library_lights>
<light id="spot" name="spot"><technique_common><spot><color>1 1 1</color>
<constant_attenuation>1</constant_attenuation><linear_attenuation>0</linear_attenuation>
<quadratic_attenuation>0</quadratic_attenuation><falloff_angle>40</falloff_angle>
<falloff_exponent>0</falloff_exponent></spot></technique_common></light>
<light id="amb" name="amb"><technique_common><ambient><color>0.1 0.2 0.3</color></ambient></technique_common></light>
</library_lights>
<library_geometries><geometry id="floor" name="floor"><mesh>
<source id="p"><float_array id="pa" count="12">-10 -10 0 10 -10 0 10 10 0 -10 10 0</float_array>
<technique_common><accessor source="#pa" count="4" stride="3"><param name="X" type="float"/>
<param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="2"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2 0 2 3</p></triangles>
</mesh></geometry></library_geometries>
<library_visual_scenes><visual_scene id="s">
<node id="Floor" name="Floor"><instance_geometry url="#floor"/></node>
<node id="Spot" name="Spot"><translate>5 0 4</translate><instance_light url="#spot"/></node>
<node id="Amb" name="Amb"><instance_light url="#amb"/></node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)";
}

// OBJ is Y-up, as glTF.
std::string ObjFloor() { return "v -10 0 -10\nv 10 0 -10\nv 10 0 10\nv -10 0 10\nf 1 2 3\nf 1 3 4\n"; }

struct LightCase {
  const char* name;
  const char* file;
  std::function<std::string()> content;
  // What the case checks of the render; light(x, y) is the floor's linear light at (x, y).
  std::function<void(const std::function<float(float, float)>& light, Interface& host)> check;
};

class ImportedLights : public testing::TestWithParam<LightCase> {};

TEST_P(ImportedLights, LightTheFloorWhereTheFileSays) {
  const LightCase& c = GetParam();
  TestFolder folder;
  HostFixture fixture;
  const std::string path = folder.File(c.file);
  std::ofstream(path, std::ios::binary) << c.content();
  std::string error;
  ASSERT_TRUE(ImportAssimpFile(path, fixture.host, &error)) << error;
  EXPECT_TRUE(fixture.host.renderSettings.rayTracer.autoExposure);

  // A fixed exposure, so that the cases compare light, not what the automatic one makes of it.
  RenderOptions options;
  options.width = kWidth;
  options.height = kHeight;
  const RenderResult result = RenderScene(fixture.host, TopView(), options);
  ASSERT_TRUE(result.ok);
  c.check([&](float x, float y) { return FloorLight(result.image, x, y); }, fixture.host);
}

// A point light 4 above (-5, 3): the occluder at (-5, 0), 2 up, throws its shadow to (-5, -3).
const std::string kPointLights = R"({"type":"point","intensity":10})";
const std::string kPointNode = GltfLightNode("[-5,4,-3]", false);

INSTANTIATE_TEST_SUITE_P(
    Files, ImportedLights,
    testing::Values(LightCase{"GltfPointFallsOffWithTheInverseSquare", "point.gltf",
                              [] { return GltfScene(kPointLights, kPointNode); },
                              [](const auto& light, Interface&) {
                                // Near: 4.5 from the light at 27 degrees; far: 10.8 away at 68 degrees. The
                                // inverse square makes the near point 14 times as bright, the angles alone 2.4.
                                const float nearLight = light(-5, 5), farLight = light(5, 3);
                                EXPECT_GT(nearLight, 0.05f);
                                EXPECT_NEAR(nearLight / farLight, 14.0f, 3.0f);
                                EXPECT_LT(light(-5, -3), 0.1f * light(-2.5f, -3)) << "the occluder's shadow";
                              }},
                    LightCase{"GltfSpotLightsItsConeOnly", "spot.gltf",
                              [] {
                                return GltfScene(R"({"type":"spot","intensity":40,"spot":{"outerConeAngle":0.5}})",
                                                 GltfLightNode("[5,4,0]", true));
                              },
                              [](const auto& light, Interface&) {
                                // Half angles of 0.5 rad: the cone reaches 2.2 from the axis on the floor.
                                EXPECT_GT(light(5, 0), 0.2f);
                                EXPECT_LT(light(5, 3), 0.002f);
                                EXPECT_LT(light(8, 0), 0.002f);
                              }},
                    LightCase{"GltfDirectionalLightsEvenlyAndCastsShadows", "sun.gltf",
                              [] {
                                // Travelling down and towards +y (glTF -z) at 45 degrees: the occluder's shadow
                                // falls 2 north of it.
                                return GltfScene(R"({"type":"directional","intensity":0.5})",
                                                 "{\"name\":\"Sun\",\"rotation\":[-0.38268343,0,0,0.92387953],"
                                                 "\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}}");
                              },
                              [](const auto& light, Interface&) {
                                EXPECT_GT(light(8, 8), 0.1f);
                                EXPECT_NEAR(light(8, 8), light(-8, -8), 0.02f);
                                EXPECT_LT(light(-5, 2), 0.1f * light(-5, 5)) << "the occluder's shadow";
                              }},
                    LightCase{"ColladaSpotAndAmbient", "spot.dae", ColladaSpotScene,
                              [](const auto& light, Interface& host) {
                                EXPECT_GT(light(5, 0), 0.3f);
                                // Beyond the outer cone only the ambient light remains.
                                EXPECT_LT(light(-4, 0), 0.05f);
                                EXPECT_GT(light(-4, 0), 0.0f);
                                Interval valid = FOREVER;
                                const Color ambient = host.GetAmbient(0, valid);
                                EXPECT_FLOAT_EQ(ambient.b, 0.3f);
                              }},
                    LightCase{"ObjWithoutLightsGetsTheDefaultLighting", "floor.obj", ObjFloor,
                              [](const auto& light, Interface&) {
                                EXPECT_GT(light(0, 0), 0.2f);
                                EXPECT_NEAR(light(-8, 8), light(8, -8), 0.01f);
                              }}),
    [](const testing::TestParamInfo<LightCase>& param) { return std::string(param.param.name); });

// A light the host has no kind for is a warning in the host's log, and the default lighting
// still shows the scene rather than a black picture.
TEST(ImportedLightsWarnings, ALightTheRendererCannotDrawKeepsTheDefaultLighting) {
  TestFolder folder;
  HostFixture fixture;
  const std::string path = folder.File("point.gltf");
  std::ofstream(path, std::ios::binary) << GltfScene(kPointLights, kPointNode);
  std::string error;
  ASSERT_TRUE(ImportAssimpFile(path, fixture.host, &error)) << error;
  // What the importer makes of a kind of light the host has none for.
  INode* lamp = nullptr;
  for (const auto& node : fixture.host.nodes) {
    if (node->GetName() == L"Lamp") lamp = node.get();
  }
  ASSERT_NE(lamp, nullptr);
  lamp->object = AddObject(fixture.host, std::make_unique<Object>(LIGHT_CLASS_ID, L"Lamp"));

  RenderOptions options;
  options.width = kWidth;
  options.height = kHeight;
  const RenderResult result = RenderScene(fixture.host, TopView(), options);
  ASSERT_TRUE(result.ok);
  EXPECT_GT(FloorLight(result.image, 0, 0), 0.2f);
  bool warned = false;
  for (const LogRecord& entry : fixture.host.Log()->Entries()) {
    warned = warned || (entry.type == SYSLOG_WARN && entry.text.find(L"\"Lamp\" skipped") != std::wstring::npos);
  }
  EXPECT_TRUE(warned);
}

}  // namespace
