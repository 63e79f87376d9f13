// The scene description reader: each feature of the format lands in the host model as the host
// would hold it, and every document that breaks the format is refused with its JSON path.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <functional>
#include <string>

#include "app/import/scene_import.h"
#include "app/scene_file/scene_file.h"
#include "base/text.h"
#include "host/scene/scene_builder.h"
#include "sdk/host.h"
#include "sdk/light.h"
#include "sdk/texmap.h"
#include "tests/host_fixture.h"
#include "tests/test_folder.h"

namespace {

// Wraps the members in a root object whose first member is the format tag, so each case lists only
// what it tests. With no members the result is {"format": "orvane-scene/1"}, which is 28
// characters long.
std::string Document(const std::string& members) {
  return "{\"format\": \"orvane-scene/1\"" + (members.empty() ? "" : ", " + members) + "}";
}

// Compares red, green and blue exactly, since each expected value is the float that the document's
// number converts to.
bool SameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The index counts the root's children in document order.
INode* Child(Interface& host, int index) { return host.GetRootNode()->GetChildNode(index); }

// Compares all four rows exactly, translation included.
bool SameMatrix(const Matrix3& a, const Matrix3& b) {
  for (int row = 0; row < 4; ++row) {
    if (!(a.rows[row] == b.rows[row])) return false;
  }
  return true;
}

// An absolute tolerance for values that pass through an angle conversion or a matrix inversion.
bool Near(float a, float b) { return std::fabs(a - b) < 1e-5f; }

// One document feature: members is spliced into Document, and check inspects the host after a
// successful read.
struct FeatureCase {
  const char* name;
  std::string members;
  std::function<void(Interface&)> check;
};

// Lets the test output name a case by its name instead of dumping the struct's bytes.
void PrintTo(const FeatureCase& c, std::ostream* os) { *os << c.name; }

// Each case reads into its own fresh host. A case that is refused fails with the reader's error,
// and one that reads but maps wrongly fails inside its check.
const FeatureCase kFeatures[] = {
    {"NodeTreeInOrder", R"("nodes": [{"name": "Group", "children": [{"name": "A"}, {"name": "B"}]}, {"name": "C"}])",
     [](Interface& host) {
       // Top-level nodes become root children in document order, nested "children" keep their
       // order and get the group as parent, and a node without "object" has no object.
       ASSERT_EQ(host.GetRootNode()->NumberOfChildren(), 2);
       INode* group = Child(host, 0);
       EXPECT_EQ(group->GetName(), L"Group");
       ASSERT_EQ(group->NumberOfChildren(), 2);
       EXPECT_EQ(group->GetChildNode(1)->GetName(), L"B");
       EXPECT_EQ(group->GetChildNode(1)->parent, group);
       EXPECT_EQ(Child(host, 1)->GetName(), L"C");
       EXPECT_EQ(group->GetObjectRef(), nullptr);
     }},
    {"NodeFlagsColourAndVisibility",
     R"("nodes": [{"name": "N", "hidden": true, "renderable": false, "wireColor": [224, 160, 112],
                   "visibility": 0.25}, {"name": "Plain"}])",
     [](Interface& host) {
       INode* node = Child(host, 0);
       EXPECT_TRUE(node->IsNodeHidden(1));
       EXPECT_FALSE(node->Renderable());
       // The wire colour packs red in the low byte and blue in the high byte: 224, 160 and 112 are
       // E0, A0 and 70, which gives 0x0070A0E0.
       EXPECT_EQ(node->GetWireColor(), 0x0070A0E0u);
       EXPECT_EQ(node->GetVisibility(0), 0.25f);
       // A node without these members keeps the defaults: shown, renderable and fully visible.
       INode* plain = Child(host, 1);
       EXPECT_FALSE(plain->IsNodeHidden(1));
       EXPECT_TRUE(plain->Renderable());
       EXPECT_EQ(plain->GetVisibility(0), 1.0f);
     }},
    {"TransformationsPerTime",
     R"("nodes": [{"name": "N", "transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [5, 6, 7]],
                   "transformFrom": [{"time": 160, "transform": [[0, 1, 0], [-1, 0, 0], [0, 0, 1], [1, 2, 3]]},
                                     {"time": 320, "transform": [[2, 0, 0], [0, 2, 0], [0, 0, 2], [0, 0, 0]]}]}])",
     [](Interface& host) {
       INode* node = Child(host, 0);
       // "transform" holds until the first "transformFrom" time, so time 0 still gives the
       // translation (5, 6, 7).
       EXPECT_EQ(node->GetObjTMAfterWSM(0).GetRow(3), (Point3{5, 6, 7}));
       EXPECT_TRUE(SameMatrix(node->GetObjTMAfterWSM(160), MakeMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3})));
       // Each keyed transform lasts until the next key: 319 still has the key from 160, and the
       // key from 320 holds from then on, here up to 4800.
       EXPECT_EQ(node->GetObjTMAfterWSM(319).GetRow(3), (Point3{1, 2, 3}));
       EXPECT_EQ(node->GetObjTMAfterWSM(4800).GetRow(0), (Point3{2, 0, 0}));
     }},
    {"InstancesShareTheirObject",
     R"("objects": {"chair": {"type": "geometry", "name": "Chair001", "mesh": {"box": [1, 1, 1]}}},
        "nodes": [{"name": "Chair 1", "object": "chair"}, {"name": "Chair 2", "object": "chair"}])",
     [](Interface& host) {
       // Nodes that name the same object key share one object, created once, and the object's
       // "name" replaces the key as the object's name.
       ASSERT_NE(Child(host, 0)->GetObjectRef(), nullptr);
       EXPECT_EQ(Child(host, 0)->GetObjectRef(), Child(host, 1)->GetObjectRef());
       EXPECT_EQ(Child(host, 0)->GetObjectRef()->GetObjectName(), L"Chair001");
       EXPECT_EQ(host.objects.size(), 1u);
     }},
    {"ExplicitMeshWithEverything",
     R"("objects": {"quad": {"type": "geometry", "mesh": {
          "vertices": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]],
          "faces": [[0, 1, 2], [2, 3, 0]],
          "smoothing": [1, 6], "materialIds": 3,
          "textureVertices": [[0, 0], [1, 0, 0.5], [1, 1], [0, 1]],
          "textureFaces": [[0, 1, 2], [2, 3, 0]],
          "normals": {"normals": [[0, 0, 1], [0, 0, -1]], "faces": [[0, 0, 1]]}}}},
        "nodes": [{"name": "Quad", "object": "quad"}])",
     [](Interface& host) {
       // An explicit mesh becomes a TriObject, named after its key because no "name" is given.
       auto* object = dynamic_cast<TriObject*>(Child(host, 0)->GetObjectRef());
       ASSERT_NE(object, nullptr);
       EXPECT_EQ(object->GetObjectName(), L"quad");
       const Mesh& mesh = object->mesh;
       ASSERT_EQ(mesh.getNumVerts(), 4);
       EXPECT_EQ(mesh.verts[2], (Point3{1, 1, 0}));
       ASSERT_EQ(mesh.getNumFaces(), 2);
       EXPECT_EQ(mesh.faces[1].v[1], 3u);
       // "smoothing" lists one group per face, while the single number given for "materialIds" is
       // taken as the faces' id, as face 1 shows.
       EXPECT_EQ(mesh.faces[0].smGroup, 1u);
       EXPECT_EQ(mesh.faces[1].smGroup, 6u);
       EXPECT_EQ(mesh.faces[1].getMatID(), 3);
       ASSERT_EQ(mesh.getNumTVerts(), 4);
       // Texture vertices may have two or three components; a missing third component is 0, so [1,
       // 1] reads as (1, 1, 0).
       EXPECT_EQ(mesh.tVerts[1], (Point3{1, 0, 0.5f}));
       EXPECT_EQ(mesh.tVerts[2], (Point3{1, 1, 0}));
       EXPECT_EQ(mesh.tvFace[1].t[1], 3u);
       // Explicit normals cover only the faces listed in their own "faces": face 0's third corner
       // takes normal 1, and face 1, which is not listed, reports -1.
       ASSERT_TRUE(mesh.normalSpec.has_value());
       EXPECT_EQ(mesh.normalSpec->GetNumFaces(), 1);
       EXPECT_EQ(mesh.normalSpec->GetNormalIndex(0, 2), 1);
       EXPECT_EQ(mesh.normalSpec->GetNormalIndex(1, 0), -1);
     }},
    {"PrimitivesWithMaterialIds",
     R"("objects": {"top": {"type": "geometry", "mesh": {"box": [120, 80, 5],
                              "materialIds": [2, 2, 2, 2, 3, 3, 0, 0, 0, 0, 0, 0]}},
                    "ball": {"type": "geometry", "mesh": {"sphere": {"radius": 10, "segments": 8}}}},
        "nodes": [{"name": "Top", "object": "top"}, {"name": "Ball", "object": "ball"}])",
     [](Interface& host) {
       // A box primitive yields the same vertices and smoothing as MakeBoxMesh with the same
       // sizes. The list of material ids, one per box face, replaces the ids face by face: faces 0
       // to 3 take 2, and faces 4 and 5 take 3.
       const Mesh& top = dynamic_cast<TriObject&>(*Child(host, 0)->GetObjectRef()).mesh;
       const Mesh box = MakeBoxMesh(120, 80, 5);
       ASSERT_EQ(top.getNumFaces(), box.getNumFaces());
       EXPECT_EQ(top.verts[7], box.verts[7]);
       EXPECT_EQ(top.faces[3].getMatID(), 2);
       EXPECT_EQ(top.faces[5].getMatID(), 3);
       EXPECT_EQ(top.faces[5].smGroup, box.faces[5].smGroup);
       const Mesh& ball = dynamic_cast<TriObject&>(*Child(host, 1)->GetObjectRef()).mesh;
       // A sphere given radius and segments matches MakeSphereMesh with the same two values.
       EXPECT_EQ(ball.getNumFaces(), MakeSphereMesh(10, 8).getNumFaces());
     }},
    {"SeveralRenderMeshes",
     R"("objects": {"scatter": {"type": "geometry", "meshes": [{"box": [1, 1, 1]}, {"box": [2, 2, 2]}]}},
        "nodes": [{"name": "Scatter", "object": "scatter"}])",
     [](Interface& host) {
       // "meshes" instead of "mesh" gives a MultiMeshObject with one render mesh per entry, in
       // order; vertex 7 of the second mesh comes from the [2, 2, 2] box.
       auto* object = dynamic_cast<MultiMeshObject*>(Child(host, 0)->GetObjectRef());
       ASSERT_NE(object, nullptr);
       EXPECT_EQ(object->NumberOfRenderMeshes(), 2);
       EXPECT_EQ(object->meshes[1].verts[7], (Point3{1, 1, 2}));
     }},
    {"ObjectsOfEachSuperClass",
     R"("objects": {"g": {"type": "geometry", "renderable": false, "mesh": {"box": [1, 1, 1]}},
                    "s": {"type": "shape"}, "c": {"type": "camera", "fov": 90, "targetDistance": 160},
                    "l": {"type": "light"}, "h": {"type": "helper"}},
        "nodes": [{"name": "G", "object": "g"}, {"name": "S", "object": "s"}, {"name": "C", "object": "c"},
                  {"name": "L", "object": "l"}, {"name": "H", "object": "h"}])",
     [](Interface& host) {
       // Each "type" picks the object's super class. "renderable": false sticks to the geometry,
       // while the shape stays renderable by default.
       const SClass_ID expected[] = {GEOMOBJECT_CLASS_ID, SHAPE_CLASS_ID, CAMERA_CLASS_ID, LIGHT_CLASS_ID,
                                     HELPER_CLASS_ID};
       for (int i = 0; i < 5; ++i) EXPECT_EQ(Child(host, i)->GetObjectRef()->SuperClassID(), expected[i]) << i;
       EXPECT_FALSE(Child(host, 0)->GetObjectRef()->IsRenderable());
       EXPECT_TRUE(Child(host, 1)->GetObjectRef()->IsRenderable());
       auto* camera = dynamic_cast<CameraObject*>(Child(host, 2)->GetObjectRef());
       ASSERT_NE(camera, nullptr);
       // A camera's fov is given in degrees and stored in radians: 90 degrees is π / 2, which is
       // 1.5707964 as a float.
       EXPECT_TRUE(Near(camera->fov, 1.5707964f));
       EXPECT_EQ(camera->targetDistance, 160.0f);
     }},
    {"EnvironmentMap", R"("environment": "maps/sky.hdr")",
     [](Interface& host) {
       // A relative name starts from the scene file's folder; the colour stays the new scene's.
       EXPECT_EQ(host.GetEnvironmentMapFile(), L"/scenes/maps/sky.hdr");
       Interval valid = FOREVER;
       EXPECT_EQ(host.GetBackGround(0, valid).r, 0.0f);
     }},
    {"LightsAndTheEnvironment",
     R"("environment": [0.25, 0.5, 1],
        "objects": {"omni": {"type": "light"},
                    "spot": {"type": "light", "kind": "spot", "color": [1, 0.5, 0], "intensity": 2.5,
                             "hotspot": 20, "falloff": 30, "castShadows": false},
                    "sun": {"type": "light", "kind": "directional", "on": false}},
        "nodes": [{"name": "O", "object": "omni"}, {"name": "S", "object": "spot"}, {"name": "D", "object": "sun"}])",
     [](Interface& host) {
       // A colour array for "environment" sets the background colour instead of a map.
       Interval valid = FOREVER;
       const Color environment = host.GetBackGround(0, valid);
       EXPECT_EQ(environment.r, 0.25f);
       EXPECT_EQ(environment.b, 1.0f);
       LightState states[3];
       // Each light object is a LightObject, and its state at time 0 carries what the document
       // set.
       for (int i = 0; i < 3; ++i) {
         auto* light = dynamic_cast<LightObject*>(Child(host, i)->GetObjectRef());
         ASSERT_NE(light, nullptr) << i;
         EXPECT_EQ(light->SuperClassID(), LIGHT_CLASS_ID);
         light->EvalLightState(0, valid, &states[i]);
       }
       // The host's defaults: a white omni of intensity 1 that casts shadows.
       EXPECT_EQ(states[0].type, OMNI_LGT);
       EXPECT_EQ(states[0].intens, 1.0f);
       EXPECT_EQ(states[0].color.g, 1.0f);
       EXPECT_TRUE(states[0].on && states[0].shadow);
       // "kind" picks the light type. The spot's colour, intensity, hotspot, falloff and shadow
       // flag are read as given, and "on": false switches the directional light off.
       EXPECT_EQ(states[1].type, SPOT_LGT);
       EXPECT_EQ(states[1].color.g, 0.5f);
       EXPECT_EQ(states[1].intens, 2.5f);
       EXPECT_EQ(states[1].hotsize, 20.0f);
       EXPECT_EQ(states[1].fallsize, 30.0f);
       EXPECT_FALSE(states[1].shadow);
       EXPECT_EQ(states[2].type, DIRECT_LGT);
       EXPECT_FALSE(states[2].on);
     }},
    {"DecayAreaLightsAndExposure",
     R"("exposure": -1.5,
        "objects": {"lamp": {"type": "light", "decay": "inverseSquare", "decayStart": 25},
                    "panel": {"type": "light", "kind": "area", "shape": "disc", "width": 30, "length": 20,
                              "decay": "inverse"}},
        "nodes": [{"name": "L", "object": "lamp"}, {"name": "P", "object": "panel"}])",
     [](Interface& host) {
       Interval valid = FOREVER;
       LightState lamp, panel;
       dynamic_cast<LightObject*>(Child(host, 0)->GetObjectRef())->EvalLightState(0, valid, &lamp);
       dynamic_cast<LightObject*>(Child(host, 1)->GetObjectRef())->EvalLightState(0, valid, &panel);
       // Decay names map to LightDecay values together with their start distance; the area light
       // keeps its shape and both of its sides.
       EXPECT_EQ(lamp.decay, LightDecay::InverseSquare);
       EXPECT_EQ(lamp.decayStart, 25.0f);
       EXPECT_EQ(panel.type, AREA_LGT);
       EXPECT_EQ(panel.shape, AreaShape::Disc);
       EXPECT_EQ(panel.width, 30.0f);
       EXPECT_EQ(panel.length, 20.0f);
       EXPECT_EQ(panel.decay, LightDecay::Inverse);
       // A numeric exposure sets the ray tracer's exposure in stops and turns automatic exposure
       // off.
       EXPECT_EQ(host.renderSettings.rayTracer.colorMappingExposure, -1.5f);
       EXPECT_FALSE(host.renderSettings.rayTracer.autoExposure);
     }},
    {"RendererBlockLightRadiusAndSphereLights",
     R"("renderer": {"name": "ray tracer", "gi": false, "maxDepth": 3, "minSamples": 2, "maxSamples": 64,
                     "noiseThreshold": 0.02, "timeLimit": 30, "denoise": false},
        "objects": {"lamp": {"type": "light", "radius": 8},
                    "ball": {"type": "light", "kind": "area", "shape": "sphere", "width": 12}},
        "nodes": [{"name": "L", "object": "lamp"}, {"name": "B", "object": "ball"}])",
     [](Interface& host) {
       // Each renderer member sets the ray tracer setting of the same name.
       const RendererProperties& p = host.renderSettings.rayTracer;
       EXPECT_FALSE(p.gi);
       EXPECT_EQ(p.maxDepth, 3);
       EXPECT_EQ(p.minSamples, 2);
       EXPECT_EQ(p.maxSamples, 64);
       EXPECT_EQ(p.noiseThreshold, 0.02f);
       EXPECT_EQ(p.timeLimit, 30.0f);
       EXPECT_FALSE(p.denoise);
       Interval valid = FOREVER;
       LightState lamp, ball;
       dynamic_cast<LightObject*>(Child(host, 0)->GetObjectRef())->EvalLightState(0, valid, &lamp);
       dynamic_cast<LightObject*>(Child(host, 1)->GetObjectRef())->EvalLightState(0, valid, &ball);
       // "radius" sizes a point light, while a sphere-shaped area light is sized by "width", as
       // the refusal cases also require.
       EXPECT_EQ(lamp.radius, 8.0f);
       EXPECT_EQ(ball.shape, AreaShape::Sphere);
       EXPECT_EQ(ball.width, 12.0f);
     }},
    {"GlossyGlassAndGlowingMaterials",
     R"("materials": {"top": {"type": "standard", "specular": [1, 0.5, 0.25], "specularLevel": 0.75,
                              "glossiness": 0.8, "selfIllumination": [0.1, 0.2, 0.3]},
                      "glass": {"type": "vray", "reflection": [1, 1, 1], "refraction": [0.5, 0.6, 0.7], "ior": 1.33,
                                "reflectionGlossiness": 0.9, "refractionGlossiness": 0.7, "fresnel": false,
                                "fogColor": [0.25, 0.5, 1], "fogMultiplier": 2}},
        "nodes": [{"name": "T", "material": "top"}, {"name": "G", "material": "glass"}])",
     [](Interface& host) {
       // A standard material stores its specular colour, level, glossiness and self-illumination
       // directly as fields.
       auto* top = dynamic_cast<StdMat*>(Child(host, 0)->GetMtl());
       ASSERT_NE(top, nullptr);
       EXPECT_TRUE(SameColor(top->specular, {1, 0.5f, 0.25f}));
       EXPECT_EQ(top->specularLevel, 0.75f);
       EXPECT_EQ(top->glossiness, 0.8f);
       EXPECT_TRUE(SameColor(top->selfIllumination, {0.1f, 0.2f, 0.3f}));
       Mtl* glass = Child(host, 1)->GetMtl();
       ASSERT_NE(glass, nullptr);
       // A vray material keeps its values in parameter block 0, looked up here by internal name:
       // "ior" lands in refraction_ior, "fresnel": false becomes 0 in reflection_fresnel, and
       // "fogMultiplier" lands in refraction_fogMult.
       std::map<std::wstring, IParamBlock2::Param> params;
       for (const IParamBlock2::Param& p : glass->GetParamBlock(0)->params) params[p.def.int_name] = p;
       EXPECT_TRUE(SameColor(params[L"refraction"].color, {0.5f, 0.6f, 0.7f}));
       EXPECT_TRUE(SameColor(params[L"reflection"].color, {1, 1, 1}));
       EXPECT_EQ(params[L"refraction_ior"].number, 1.33f);
       EXPECT_EQ(params[L"reflection_glossiness"].number, 0.9f);
       EXPECT_EQ(params[L"refraction_glossiness"].number, 0.7f);
       EXPECT_EQ(params[L"reflection_fresnel"].number, 0.0f);
       EXPECT_TRUE(SameColor(params[L"refraction_fogColor"].color, {0.25f, 0.5f, 1}));
       EXPECT_EQ(params[L"refraction_fogMult"].number, 2.0f);
     }},
    {"AutomaticExposure", R"("exposure": "auto")",
     [](Interface& host) { EXPECT_TRUE(host.renderSettings.rayTracer.autoExposure); }},
    {"EvaluatesToOtherObjectsOverTime",
     R"("objects": {"ball": {"type": "geometry", "mesh": {"box": [1, 1, 1]}}, "line": {"type": "shape"}},
        "nodes": [{"name": "N", "object": "ball", "evaluatesFrom": [{"time": 0, "object": "line"},
                                                                    {"time": 100, "object": "ball"}]}])",
     [](Interface& host) {
       INode* node = Child(host, 0);
       EXPECT_EQ(node->EvalWorldState(0).obj->SuperClassID(), SHAPE_CLASS_ID);
       EXPECT_EQ(node->EvalWorldState(160).obj->SuperClassID(), GEOMOBJECT_CLASS_ID);
       EXPECT_EQ(node->GetObjectRef()->SuperClassID(), GEOMOBJECT_CLASS_ID);
     }},
    {"StandardMaterialWithMaps",
     R"("textures": {"wood": {"type": "bitmap", "file": "maps/wood.jpg", "offset": [0.25, 0.5], "tiling": [2, 3]},
                     "fade": {"type": "gradient", "bottom": [0, 0, 0], "top": [1, 1, 1, 0.5]}},
        "materials": {"oak": {"type": "standard", "name": "Oak", "diffuse": [0.5, 0.25, 0.125], "opacity": 0.75,
                              "maps": {"Diffuse Color": "wood", "Opacity": "fade"}}},
        "nodes": [{"name": "N", "material": "oak"}])",
     [](Interface& host) {
       // A material's "name" replaces its key, and "opacity" is read back at time 0.
       auto* material = dynamic_cast<StdMat*>(Child(host, 0)->GetMtl());
       ASSERT_NE(material, nullptr);
       EXPECT_EQ(material->GetName(), L"Oak");
       EXPECT_EQ(material->GetDiffuse().g, 0.25f);
       EXPECT_EQ(material->GetOpacity(0), 0.75f);
       // Map slots are chosen by slot name: "Diffuse Color" is sub-texmap 1 and "Opacity" is
       // sub-texmap 6 of a standard material. A relative bitmap file is joined to the "/scenes/"
       // folder; offset [0.25, 0.5] gives U offset 0.25, and tiling [2, 3] gives V scale 3.
       auto* wood = dynamic_cast<BitmapTex*>(material->GetSubTexmap(1));
       ASSERT_NE(wood, nullptr);
       EXPECT_EQ(wood->GetMapName(), L"/scenes/maps/wood.jpg");
       EXPECT_EQ(wood->GetTheUVGen()->GetUOffs(0), 0.25f);
       EXPECT_EQ(wood->GetTheUVGen()->GetVScl(0), 3.0f);
       auto* fade = dynamic_cast<GradientTex*>(material->GetSubTexmap(6));
       ASSERT_NE(fade, nullptr);
       // The gradient's "top" becomes color2 and its "bottom" color1; a colour given without alpha
       // gets alpha 1.
       EXPECT_EQ(fade->color2.a, 0.5f);
       EXPECT_EQ(fade->color1.a, 1.0f);
     }},
    {"BitmapFilesFromOtherMachinesStayAsStored",
     R"("textures": {"a": {"type": "bitmap", "file": "C:\\Users\\artist\\maps\\tiles.png"},
                     "b": {"type": "bitmap", "file": "/srv/maps/b.png"}},
        "materials": {"m": {"type": "standard", "maps": {"Diffuse Color": "a", "Bump": "b"}}},
        "nodes": [{"name": "N", "material": "m"}])",
     [](Interface& host) {
       // Paths that are already absolute, in drive-letter or slash form, are stored unchanged
       // instead of being joined to the folder; "Bump" is sub-texmap 8.
       Mtl* material = Child(host, 0)->GetMtl();
       EXPECT_EQ(dynamic_cast<BitmapTex*>(material->GetSubTexmap(1))->GetMapName(),
                 L"C:\\Users\\artist\\maps\\tiles.png");
       EXPECT_EQ(dynamic_cast<BitmapTex*>(material->GetSubTexmap(8))->GetMapName(), L"/srv/maps/b.png");
     }},
    {"VRayMaterialWithRefraction",
     R"("textures": {"t": {"type": "checker", "color1": [1, 1, 1], "color2": [0, 0, 0], "tiles": 8}},
        "materials": {"glass": {"type": "vray", "refraction": [0.9, 0.8, 0.7], "maps": {"Diffuse map": "t"}}},
        "nodes": [{"name": "N", "material": "glass"}])",
     [](Interface& host) {
       Mtl* material = Child(host, 0)->GetMtl();
       // A vray material gets its own class id, keeps its colours in parameter block 0, and its
       // "Diffuse map" slot is sub-texmap 0, unlike the matching slot of a standard material.
       EXPECT_EQ(material->ClassID(), VRAY_MATERIAL_CLASS_ID);
       IParamBlock2* block = material->GetParamBlock(0);
       ASSERT_NE(block, nullptr);
       Color refraction{};
       for (const IParamBlock2::Param& param : block->params) {
         // Only the refraction colour is picked out; if it is absent, the zero-initialised colour
         // fails the check.
         if (param.def.int_name == L"refraction") refraction = param.color;
       }
       EXPECT_EQ(refraction.g, 0.8f);
       // A checker texture keeps its tile count and gets the checker class id.
       auto* checker = dynamic_cast<CheckerTex*>(material->GetSubTexmap(0));
       ASSERT_NE(checker, nullptr);
       EXPECT_EQ(checker->tiles, 8);
       EXPECT_EQ(checker->ClassID(), CHECKER_TEXTURE_CLASS_ID);
     }},
    {"MultiMaterialWithEmptySlots",
     R"("materials": {"mix": {"type": "multi", "name": "Table Mix", "subMaterials": ["wood", null, "steel"]},
                      "wood": {"type": "standard"}, "steel": {"type": "vray"}},
        "nodes": [{"name": "N", "material": "mix"}])",
     [](Interface& host) {
       // Each entry of "subMaterials" fills the slot of its index, with null leaving that slot
       // empty and still counted. A sub-material without "name" is named by its key, and the multi
       // material itself has no map slots.
       Mtl* material = Child(host, 0)->GetMtl();
       EXPECT_EQ(material->ClassID(), MULTI_SUBOBJECT_CLASS_ID);
       EXPECT_EQ(material->GetName(), L"Table Mix");
       ASSERT_EQ(material->NumSubMtls(), 3);
       EXPECT_EQ(material->GetSubMtl(0)->GetName(), L"wood");
       EXPECT_EQ(material->GetSubMtl(1), nullptr);
       EXPECT_EQ(material->GetSubMtl(2)->ClassID(), VRAY_MATERIAL_CLASS_ID);
       EXPECT_EQ(material->NumSubTexmaps(), 0);
     }},
    {"OtherMaterialWithItsOwnSlots",
     R"("textures": {"s": {"type": "solid", "color": [1, 0, 0]}},
        "materials": {"ink": {"type": "other", "classId": [305419896, 1], "diffuse": [0, 0, 1], "transparency": 0.5,
                              "slots": [{"name": "Base", "map": null}, {"name": "Diffuse Color", "map": "s"}]},
                      "plain": {"type": "other"},
                      "localised": {"type": "standard", "slots": [{"name": "Umgebung", "map": null},
                                                                  {"name": "Diffusfarbe", "map": "s"}]}},
        "nodes": [{"name": "N", "material": "ink"}, {"name": "P", "material": "plain"},
                  {"name": "L", "material": "localised"}])",
     [](Interface& host) {
       // An "other" material takes its class id from the two numbers and its transparency from
       // "transparency". Its map slots come from "slots" in order, and a null map leaves that slot
       // empty.
       Mtl* ink = Child(host, 0)->GetMtl();
       EXPECT_EQ(ink->ClassID(), (Class_ID{305419896, 1}));
       EXPECT_EQ(ink->GetXParency(), 0.5f);
       ASSERT_EQ(ink->NumSubTexmaps(), 2);
       EXPECT_EQ(ink->GetSubTexmapSlotName(1), L"Diffuse Color");
       EXPECT_EQ(ink->GetSubTexmap(1)->ClassID(), SOLID_COLOR_TEXTURE_CLASS_ID);
       EXPECT_EQ(ink->GetSubTexmap(0), nullptr);
       // Without "classId", an other material still gets a class distinct from standard, and it
       // has no slots.
       Mtl* plain = Child(host, 1)->GetMtl();
       EXPECT_NE(plain->ClassID(), STANDARD_MATERIAL_CLASS_ID);
       EXPECT_EQ(plain->NumSubTexmaps(), 0);
       // "slots" on a standard material keeps the class but renames the slots, so localised slot
       // names are kept as given.
       Mtl* localised = Child(host, 2)->GetMtl();
       EXPECT_EQ(localised->ClassID(), STANDARD_MATERIAL_CLASS_ID);
       EXPECT_EQ(localised->GetSubTexmapSlotName(1), L"Diffusfarbe");
     }},
    {"ViewportAndTime",
     R"("time": 320, "viewport": {"placement": [[1, 0, 0], [0, 0, 1], [0, -1, 0], [0, -200, 60]], "fov": 60,
                                  "focalDistance": 250})",
     [](Interface& host) {
       // "time" sets the current time. "placement" places the viewer and is stored inverted as the
       // viewport's affine matrix, so inverting it back returns the given rows.
       EXPECT_EQ(host.GetTime(), 320);
       ViewExp& viewport = host.GetActiveViewExp();
       Matrix3 placement = Inverse(viewport.GetAffineTM());
       EXPECT_TRUE(Near(placement.GetRow(3).y, -200));
       EXPECT_TRUE(Near(placement.GetRow(2).y, -1));
       // An fov of 60 degrees is π / 3 radians, which is 1.0471976.
       EXPECT_TRUE(Near(viewport.GetFOV(), 1.0471976f));
       EXPECT_EQ(viewport.GetFocalDist(), 250.0f);
     }},
    {"UnicodeNames", R"("nodes": [{"name": "Table \u00e9t\u00e9"}, {"name": "\u6905\u5b50"}])",
     [](Interface& host) {
       EXPECT_EQ(Child(host, 0)->GetName(), L"Table \u00e9t\u00e9");
       EXPECT_EQ(Child(host, 1)->GetName(), L"\u6905\u5b50");
     }},
    {"EmptyScene", "",
     [](Interface& host) {
       // With only the format tag, the host stays empty and at time 0.
       EXPECT_EQ(host.GetRootNode()->NumberOfChildren(), 0);
       EXPECT_EQ(host.GetTime(), 0);
     }},
};

struct SceneFileFeature : ::testing::TestWithParam<FeatureCase> {};

// Each case reads with "/scenes/" as the folder for relative file names, and the reader's error is
// printed if it refuses.
TEST_P(SceneFileFeature, MapsToTheHostModel) {
  HostFixture fixture;
  std::string error;
  ASSERT_TRUE(ReadSceneText(Document(GetParam().members), "/scenes/", fixture.host, &error)) << error;
  GetParam().check(fixture.host);
}

// The case name becomes the test name, so names must stay unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(SceneFile, SceneFileFeature, ::testing::ValuesIn(kFeatures),
                         [](const ::testing::TestParamInfo<FeatureCase>& c) { return std::string(c.param.name); });

struct FormatError {
  const char* name;
  std::string text;  // the whole document
  // The reader's whole message is matched exactly. Parser columns count from 1: the text
  // {"format": followed by a space ends at column 11, so the missing value is reported at column
  // 12, and the duplicate "time" is reported at column 41, where the second key's quote starts.
  std::string error;
};

void PrintTo(const FormatError& c, std::ostream* os) { *os << c.name; }

// Parse errors give a line and column: Document("") followed by " {}" is refused at column 30, the
// second brace. Every other message starts from the path $, with .name for members, [i] for array
// items and ["..."] for keys that are not plain names. Range errors state the allowed bounds, for
// example 1e39 lies outside float. Cross checks blame the later member: the second time given
// twice, or maxSamples below minSamples. An unknown member lists the members allowed for that
// object's type.
const FormatError kFormatErrors[] = {
    {"NotJson", "{\"format\": ", "line 1, column 12: Syntax error: value, object or array expected."},
    {"TrailingText", Document("") + " {}", "line 1, column 30: Extra non-whitespace after JSON value."},
    {"MemberTwice", R"({"format": "orvane-scene/1", "time": 1, "time": 2})",
     "line 1, column 41: Duplicate key: 'time'"},
    {"RootNoObject", "[]", "$: expected an object"},
    {"NestedTooDeeply", Document("\"nodes\": " + std::string(1200, '[') + std::string(1200, ']')),
     "nested deeper than 1000 levels"},
    {"FormatMissing", R"({"nodes": []})", "$.format: missing"},
    {"FormatUnknown", R"({"format": "orvane-scene/2"})",
     "$.format: unknown format \"orvane-scene/2\" (expected \"orvane-scene/1\")"},
    {"UnknownMember", Document(R"("node": [])"),
     "$.node: unknown member (expected one of: format, time, viewport, environment, textures, materials, objects, "
     "nodes, renderer, exposure)"},
    {"TimeNotWhole", Document(R"("time": 1.5)"), "$.time: expected a whole number from -2147483648 to 2147483647"},
    {"NodeWithoutName", Document(R"("nodes": [{"object": "x"}])"), "$.nodes[0].name: missing"},
    {"NodeNameNotText", Document(R"("nodes": [{"name": 7}])"), "$.nodes[0].name: expected a text"},
    {"NameNotUtf8", Document("\"nodes\": [{\"name\": \"\xff\"}]"), "$.nodes[0].name: not valid UTF-8"},
    {"UnknownObject", Document(R"("nodes": [{"name": "N", "object": "chair"}])"),
     "$.nodes[0].object: no \"chair\" in $.objects"},
    {"NestedBadTranslation", Document(R"("nodes": [{"name": "A", "children": [{"name": "B"},
                  {"name": "C", "transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0]]}]}])"),
     "$.nodes[0].children[1].transform[3]: expected [x, y, z]"},
    {"MatrixOfThreeRows", Document(R"("nodes": [{"name": "A", "transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1]]}])"),
     "$.nodes[0].transform: expected four rows [[x axis], [y axis], [z axis], [translation]]"},
    {"NumberTooLargeForFloat",
     Document(R"("nodes": [{"name": "A", "transform": [[1e39, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]]}])"),
     "$.nodes[0].transform[0][0]: number out of range"},
    {"TimeGivenTwice", Document(R"("nodes": [{"name": "A", "transformFrom": [
                  {"time": 5, "transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]]},
                  {"time": 5, "transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 0]]}]}])"),
     "$.nodes[0].transformFrom[1].time: time given twice"},
    {"WireColourByte", Document(R"("nodes": [{"name": "A", "wireColor": [0, 256, 0]}])"),
     "$.nodes[0].wireColor[1]: expected a whole number from 0 to 255"},
    {"VisibilityAboveOne", Document(R"("nodes": [{"name": "A", "visibility": 1.5}])"),
     "$.nodes[0].visibility: expected a number from 0 to 1"},
    {"HiddenNotFlag", Document(R"("nodes": [{"name": "A", "hidden": 1}])"),
     "$.nodes[0].hidden: expected true or false"},
    {"ObjectTypeUnknown", Document(R"("objects": {"x": {"type": "mesh"}})"),
     "$.objects.x.type: unknown object type \"mesh\" (expected geometry, shape, camera, light or helper)"},
    {"ObjectTypeMissing", Document(R"("objects": {"x": {}})"), "$.objects.x.type: missing"},
    {"GeometryWithoutMesh", Document(R"("objects": {"x": {"type": "geometry"}})"),
     "$.objects.x: expected exactly one of \"mesh\", \"meshes\""},
    {"MeshOfTwoSources",
     Document(R"("objects": {"x": {"type": "geometry", "mesh": {"box": [1, 1, 1], "vertices": []}}})"),
     "$.objects.x.mesh: expected exactly one of \"vertices\", \"box\", \"sphere\""},
    {"FaceIndexOutOfRange",
     Document(R"("objects": {"tri": {"type": "geometry", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]],
                                                                  "faces": [[0, 1, 3]]}}})"),
     "$.objects.tri.mesh.faces[0][2]: index 3 out of range (3 vertices)"},
    {"NegativeFaceIndex",
     Document(R"("objects": {"tri": {"type": "geometry", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]],
                                                                  "faces": [[0, -1, 2]]}}})"),
     "$.objects.tri.mesh.faces[0][1]: expected a whole number from 0 to 4294967295"},
    {"SmoothingPerFaceCount",
     Document(R"("objects": {"tri": {"type": "geometry", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]],
                                                                  "faces": [[0, 1, 2]], "smoothing": [1, 2]}}})"),
     "$.objects.tri.mesh.smoothing: expected one value per face (1)"},
    {"MaterialIdTooLarge",
     Document(R"("objects": {"b": {"type": "geometry", "mesh": {"box": [1, 1, 1], "materialIds": 65536}}})"),
     "$.objects.b.mesh.materialIds: expected a whole number from 0 to 65535"},
    {"TextureFacesMissing",
     Document(R"("objects": {"tri": {"type": "geometry", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]],
                  "faces": [[0, 1, 2]], "textureVertices": [[0, 0]]}}})"),
     "$.objects.tri.mesh.textureFaces: missing"},
    {"TextureFaceCount",
     Document(R"("objects": {"tri": {"type": "geometry", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]],
                  "faces": [[0, 1, 2]], "textureVertices": [[0, 0]], "textureFaces": []}}})"),
     "$.objects.tri.mesh.textureFaces: expected one texture face per face (1)"},
    {"BoxWithFaces", Document(R"("objects": {"b": {"type": "geometry", "mesh": {"box": [1, 1, 1], "faces": []}}})"),
     "$.objects.b.mesh.faces: not allowed with a box or sphere"},
    {"NormalIndexOutOfRange", Document(R"("objects": {"b": {"type": "geometry", "mesh": {"box": [1, 1, 1],
                  "normals": {"normals": [[0, 0, 1]], "faces": [[0, 0, 1]]}}}})"),
     "$.objects.b.mesh.normals.faces[0][2]: index 1 out of range (1 normals)"},
    {"SphereSegments",
     Document(R"("objects": {"s": {"type": "geometry", "mesh": {"sphere": {"radius": 1, "segments": 3}}}})"),
     "$.objects.s.mesh.sphere.segments: expected a whole number from 4 to 1024"},
    {"NoMeshes", Document(R"("objects": {"s": {"type": "geometry", "meshes": []}})"),
     "$.objects.s.meshes: expected at least one mesh"},
    {"CameraStraightAngle", Document(R"("objects": {"c": {"type": "camera", "fov": 180}})"),
     "$.objects.c.fov: expected a number from 0.001 to 179.999"},
    {"LightWithMesh", Document(R"("objects": {"l": {"type": "light", "mesh": {}}})"),
     "$.objects.l.mesh: unknown member (expected one of: type, name, renderable, kind, color, intensity, hotspot, "
     "falloff, on, castShadows, decay, decayStart, shape, width, length, radius)"},
    {"LightKindUnknown", Document(R"("objects": {"l": {"type": "light", "kind": "tube"}})"),
     "$.objects.l.kind: unknown light kind \"tube\" (expected omni, spot, directional or area)"},
    {"LightDecayUnknown", Document(R"("objects": {"l": {"type": "light", "decay": "cubic"}})"),
     "$.objects.l.decay: unknown decay \"cubic\" (expected none, inverse or inverseSquare)"},
    {"AreaSizeOnAnOmni", Document(R"("objects": {"l": {"type": "light", "width": 10}})"),
     "$.objects.l.width: only an area light has a width"},
    {"AreaShapeUnknown", Document(R"("objects": {"l": {"type": "light", "kind": "area", "shape": "star"}})"),
     "$.objects.l.shape: unknown area shape \"star\" (expected rectangle, disc or sphere)"},
    {"AreaWithoutSize", Document(R"("objects": {"l": {"type": "light", "kind": "area", "length": 0}})"),
     "$.objects.l.length: expected a number from 1e-06 to 1e+09"},
    {"RendererMemberUnknown", Document(R"("renderer": {"samples": 4})"),
     "$.renderer.samples: unknown member (expected one of: name, gi, maxDepth, minSamples, maxSamples, "
     "noiseThreshold, timeLimit, denoise)"},
    {"RendererMaximumBelowMinimum", Document(R"("renderer": {"minSamples": 8, "maxSamples": 4})"),
     "$.renderer.maxSamples: the maximum samples must be at least the minimum"},
    {"RendererDepthZero", Document(R"("renderer": {"maxDepth": 0})"),
     "$.renderer.maxDepth: expected a whole number from 1 to 1000"},
    {"RadiusOnAnAreaLight", Document(R"("objects": {"l": {"type": "light", "kind": "area", "radius": 3}})"),
     "$.objects.l.radius: an area light's size is its width"},
    {"SunRadiusTooWide", Document(R"("objects": {"l": {"type": "light", "kind": "directional", "radius": 50}})"),
     "$.objects.l.radius: expected a number from 0 to 45"},
    {"IorBelowOne", Document(R"("materials": {"g": {"type": "vray", "ior": 0.5}})"),
     "$.materials.g.ior: expected a number from 1 to 10"},
    {"ExposureWord", Document(R"("exposure": "bright")"), "$.exposure: expected a number of stops or \"auto\""},
    {"ExposureTooFar", Document(R"("exposure": 40)"), "$.exposure: expected a number from -30 to 30"},
    {"HotspotPastFalloff",
     Document(R"("objects": {"l": {"type": "light", "kind": "spot", "falloff": 30, "hotspot": 40}})"),
     "$.objects.l.hotspot: expected a number from 0 to 30"},
    {"NegativeIntensity", Document(R"("objects": {"l": {"type": "light", "intensity": -1}})"),
     "$.objects.l.intensity: expected a number from 0 to 1000"},
    {"EnvironmentOfTwo", Document(R"("environment": [0.5, 0.5])"), "$.environment: expected [red, green, blue]"},
    {"EnvironmentMapUnnamed", Document(R"("environment": "")"), "$.environment: expected a bitmap file's name"},
    {"MaterialTypeUnknown", Document(R"("materials": {"Table Mix": {"type": "multisub"}})"),
     "$.materials[\"Table Mix\"].type: unknown material type \"multisub\" (expected standard, vray, multi or other)"},
    {"SlotOfAnotherKind", Document(R"("textures": {"t": {"type": "solid", "color": [1, 1, 1]}},
                 "materials": {"m": {"type": "standard", "maps": {"Diffuse map": "t"}}})"),
     "$.materials.m.maps[\"Diffuse map\"]: no slot of this name in this kind of material"},
    {"UnknownTexture", Document(R"("materials": {"m": {"type": "vray", "maps": {"Opacity map": "mask"}}})"),
     "$.materials.m.maps[\"Opacity map\"]: no \"mask\" in $.textures"},
    {"MapsAndSlots", Document(R"("materials": {"m": {"type": "standard", "maps": {}, "slots": []}})"),
     "$.materials.m.slots: not allowed with \"maps\" (give one of them)"},
    {"OpacityAboveOne", Document(R"("materials": {"m": {"type": "standard", "opacity": 2}})"),
     "$.materials.m.opacity: expected a number from 0 to 1"},
    {"UnknownSubMaterial", Document(R"("materials": {"mix": {"type": "multi", "subMaterials": [null, "gone"]}})"),
     "$.materials.mix.subMaterials[1]: no \"gone\" in $.materials"},
    {"OtherWithAKnownIdentifier", Document(R"("materials": {"m": {"type": "other", "classId": [2, 0]}})"),
     "$.materials.m.classId: the identifier of a known kind: use its \"type\""},
    {"ColourOfTwo", Document(R"("materials": {"m": {"type": "standard", "diffuse": [1, 0]}})"),
     "$.materials.m.diffuse: expected [red, green, blue]"},
    {"BitmapWithoutFile", Document(R"("textures": {"t": {"type": "bitmap"}})"), "$.textures.t.file: missing"},
    {"TextureTypeUnknown", Document(R"("textures": {"t": {"type": "noise"}})"),
     "$.textures.t.type: unknown texture type \"noise\" (expected bitmap, solid, checker or gradient)"},
    {"FlatViewport", Document(R"("viewport": {"placement": [[1, 0, 0], [2, 0, 0], [0, 0, 1], [0, 0, 0]]})"),
     "$.viewport.placement: cannot be inverted"},
    {"NodesNotList", Document(R"("nodes": {"name": "A"})"), "$.nodes: expected an array"},
};

struct SceneFileRefusal : ::testing::TestWithParam<FormatError> {};

// Each refusal must return false and leave exactly the expected message in error.
TEST_P(SceneFileRefusal, NamesThePathAndTheFault) {
  HostFixture fixture;
  std::string error;
  EXPECT_FALSE(ReadSceneText(GetParam().text, "/scenes/", fixture.host, &error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(SceneFile, SceneFileRefusal, ::testing::ValuesIn(kFormatErrors),
                         [](const ::testing::TestParamInfo<FormatError>& c) { return std::string(c.param.name); });

// Every strict prefix of a document that reads well must be refused with a message, from the empty
// text up to one character short. The full text is read first, so a failure here cannot come from
// the document itself.
TEST(SceneFile, RefusesEveryTruncationOfAGoodDocument) {
  const std::string good = Document(
      R"("time": 160, "textures": {"t": {"type": "bitmap", "file": "t.png", "tiling": [2, 2]}},
         "materials": {"m": {"type": "standard", "maps": {"Diffuse Color": "t"}},
                       "mix": {"type": "multi", "subMaterials": ["m", null]}},
         "objects": {"b": {"type": "geometry", "mesh": {"vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                           "faces": [[0, 1, 2]], "smoothing": 1, "textureVertices": [[0, 0], [1, 0], [0, 1]],
                           "textureFaces": [[0, 1, 2]]}},
                     "c": {"type": "camera", "fov": 50}},
         "nodes": [{"name": "A", "object": "b", "material": "mix", "children": [{"name": "Cam", "object": "c"}]}])");
  {
    HostFixture fixture;
    std::string error;
    ASSERT_TRUE(ReadSceneText(good, "", fixture.host, &error)) << error;
  }
  // A fresh host for each length keeps the attempts independent; length 0 reads the empty text.
  for (size_t length = 0; length < good.size(); ++length) {
    HostFixture fixture;
    std::string error;
    EXPECT_FALSE(ReadSceneText(good.substr(0, length), "", fixture.host, &error)) << length;
    // A refusal must always carry a message, even for empty or barely started text.
    EXPECT_FALSE(error.empty()) << length;
  }
}

// A file that cannot be read is refused with its path followed by the system's error text; the
// folder's own path, read as a file, reports a directory.
TEST(SceneFile, NamesAFileThatCannotBeRead) {
  TestFolder folder;
  HostFixture fixture;
  std::string error;
  EXPECT_FALSE(ReadSceneFile(folder.File("missing.scene.json"), fixture.host, &error));
  EXPECT_EQ(error, folder.File("missing.scene.json") + ": No such file or directory");
  EXPECT_FALSE(ReadSceneFile(folder.File(""), fixture.host, &error));
  EXPECT_EQ(error, folder.File("") + ": Is a directory");
}

TEST(SceneFile, TakesRelativeBitmapsFromTheFilesFolder) {
  TestFolder folder;
  const std::string path = folder.File("room.scene.json");
  // The temporary ofstream is flushed and closed at the end of this statement, before the read
  // below.
  std::ofstream(path) << Document(R"("textures": {"t": {"type": "bitmap", "file": "maps/oak.jpg"}},
                                      "materials": {"m": {"type": "standard", "maps": {"Diffuse Color": "t"}}},
                                      "nodes": [{"name": "N", "material": "m"}])");
  HostFixture fixture;
  std::string error;
  // Read from disk, a relative bitmap name starts from the scene file's folder, here the test
  // folder.
  ASSERT_TRUE(ReadSceneFile(path, fixture.host, &error)) << error;
  auto* map = dynamic_cast<BitmapTex*>(Child(fixture.host, 0)->GetMtl()->GetSubTexmap(1));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetMapName(), Utf8ToWide(folder.File("maps/oak.jpg")));
}

// The format's documentation shows a complete scene: it must stay one the reader takes.
TEST(SceneFile, ReadsTheDocumentedExample) {
  // The example is the first ```json block after the "## Full example" heading; 8 is the length of
  // that opening fence with its newline, so the substring is the block's text alone.
  const std::string text = ReadBytes(ORVANE_SOURCE_DIR "/docs/scene-description.md");
  const size_t heading = text.find("## Full example");
  ASSERT_NE(heading, std::string::npos);
  const size_t start = text.find("```json\n", heading);
  ASSERT_NE(start, std::string::npos);
  const size_t end = text.find("```", start + 8);
  ASSERT_NE(end, std::string::npos);
  HostFixture fixture;
  std::string error;
  ASSERT_TRUE(ReadSceneText(text.substr(start + 8, end - start - 8), "/scenes/", fixture.host, &error)) << error;
  // The documented example has ten top-level nodes and time 160, so changing that scene means
  // changing these two values.
  EXPECT_EQ(fixture.host.GetRootNode()->NumberOfChildren(), 10);
  EXPECT_EQ(fixture.host.GetTime(), 160);
}

// Opening a file as the host does: its name and path become the current scene's, and only
// scene descriptions go to this reader.
TEST(SceneFile, OpeningMakesTheFileTheCurrentScene) {
  TestFolder folder;
  // The upper-case extension still counts as a scene description, so the suffix check ignores
  // case.
  const std::string path = folder.File("Studio.Scene.JSON");
  std::ofstream(path) << Document(R"("nodes": [{"name": "Only"}])");
  HostFixture fixture;
  std::string error;
  // The "./" in the given path is gone from the stored path, which equals the plain file path.
  ASSERT_TRUE(OpenSceneFile(folder.File("./Studio.Scene.JSON"), fixture.host, &error)) << error;
  EXPECT_EQ(fixture.host.GetCurFileName(), L"Studio.Scene.JSON");
  EXPECT_EQ(fixture.host.GetCurFilePath(), Utf8ToWide(path));
  EXPECT_EQ(Child(fixture.host, 0)->GetName(), L"Only");

  // Any other file is the common formats' importer's, which names it when it fails.
  HostFixture other;
  // Ending in .obj, this name goes to the importer, which fails on the absent file with an error
  // naming it, yet the name still becomes the current scene's name.
  EXPECT_FALSE(OpenSceneFile(folder.File("absent.scene.json.obj"), other.host, &error));
  EXPECT_NE(error.find(folder.File("absent.scene.json.obj")), std::string::npos) << error;
  EXPECT_EQ(other.host.GetCurFileName(), L"absent.scene.json.obj");
}

}  // namespace
