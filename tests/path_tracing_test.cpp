// The path tracer on scenes with known answers: the furnace, direct light against the host's
// direct-light renderer, a mirror, the offset of a glass slab, penumbrae that grow with the light,
// the denoiser on images whose answer is themselves, cube faces that meet without a step, and the
// sample sequence's strata. Sample counts stay low; answers are checked against tolerances that the
// noise at those counts leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>

#include "base/text.h"
#include "host/render/path_parts.h"
#include "host/render/render.h"
#include "host/scene/scene_builder.h"
#include "host_fixture.h"
#include "sdk/light.h"
#include "sdk/texmap.h"
#include "test_folder.h"

namespace {

// The viewer at eye looking along world +Y, Z up.
RenderView LookingNorth(Point3 eye = {}, float fov = 1.0f) {
  RenderView view;
  view.viewToWorld = MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, eye);
  view.fov = fov;
  return view;
}

// Linear light in the bytes: gamma 1, so a byte is 255 times the radiance.
RenderOptions LinearOptions(int width, int height, int samples) {
  RenderOptions options;
  options.width = width;
  options.height = height;
  options.colorMappingGamma = 1;
  options.minSamples = options.maxSamples = samples;
  options.denoise = false;
  return options;
}

INode* AddMeshNode(Interface& host, Mesh mesh, const Matrix3& placement, Mtl* material) {
  INode* node = AddNode(host, nullptr, L"Mesh", AddMeshObject(host, L"Mesh", std::move(mesh)));
  node->transform = placement;
  node->material = material;
  return node;
}

Matrix3 At(Point3 p) { return MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, p); }

StdMat* Diffuse(Interface& host, Color c) {
  StdMat* m = AddMaterial(host, NewDefaultStdMat(L"Diffuse"));
  m->diffuse = c;
  return m;
}

void SetParam(Mtl* m, const wchar_t* name, Color colour, float number) {
  for (IParamBlock2::Param& p : m->GetParamBlock(0)->params) {
    if (p.def.int_name == name) {
      p.color = colour;
      p.number = number;
    }
  }
}

// A light that is off: it keeps the host's default lighting out of a scene lit otherwise.
void NoDefaultLights(Interface& host) {
  LightState off;
  off.on = false;
  AddNode(host, nullptr, L"Off", AddObject(host, std::make_unique<LightObject>(L"Off", off)));
}

double MeanOf(const RenderImage& image, int x0, int y0, int x1, int y1, int channel) {
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) sum += image.rgb[(size_t(y) * image.width + x) * 3 + channel];
  }
  return sum / ((x1 - x0) * (y1 - y0));
}

// --- the furnace and energy ---

// Under a uniform environment a convex diffuse object shows albedo times the environment; inside
// a closed diffuse box whose walls glow with E, light bounces to E / (1 - albedo). Every white
// material in the furnace returns at most what it receives, and close to it.
TEST(PathFurnace, ConvergesToTheAnalyticRadiance) {
  struct Case {
    const char* name;
    std::function<Mtl*(Interface&)> material;
    bool inside;     // the camera inside a glowing box, else a sphere under the environment
    double expected; // bytes at gamma 1
    double below, above;
  };
  const Case cases[] = {
      {"enclosure of albedo 0.8 glowing 0.1",
       [](Interface& h) {
         StdMat* m = Diffuse(h, {0.8f, 0.8f, 0.8f});
         m->selfIllumination = {0.1f, 0.1f, 0.1f};
         return m;
       },
       true, 0.1 / (1 - 0.8) * 255, 0.03, 0.03},
      {"diffuse sphere of albedo 0.8", [](Interface& h) { return Diffuse(h, {0.8f, 0.8f, 0.8f}); }, false,
       0.8 * 0.5 * 255, 0.03, 0.03},
      {"white diffuse under a white glossy coat",
       [](Interface& h) {
         StdMat* m = Diffuse(h, {1, 1, 1});
         m->specular = {1, 1, 1};
         m->specularLevel = 1;
         m->glossiness = 0.6f;
         return m;
       },
       false, 0.5 * 255, 0.15, 0.03},
      {"clear glass with Fresnel reflections",
       [](Interface& h) {
         Mtl* m = AddMaterial(h, NewVRayMtl(L"Glass"));
         m->diffuse = {0, 0, 0};
         SetParam(m, L"reflection", {1, 1, 1}, 0);
         SetParam(m, L"refraction", {1, 1, 1}, 0);
         SetParam(m, L"refraction_ior", {}, 1.5f);
         return m;
       },
       false, 0.5 * 255, 0.1, 0.03},
      {"rough white metal",
       [](Interface& h) {
         Mtl* m = AddMaterial(h, NewVRayMtl(L"Metal"));
         m->diffuse = {0, 0, 0};
         SetParam(m, L"reflection", {1, 1, 1}, 0);
         SetParam(m, L"reflection_glossiness", {}, 0.5f);
         SetParam(m, L"reflection_fresnel", {}, 0);
         return m;
       },
       false, 0.5 * 255, 0.2, 0.03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture f;
    NoDefaultLights(f.host);
    Mtl* material = c.material(f.host);
    if (c.inside) {
      AddMeshNode(f.host, MakeBoxMesh(100, 100, 100), At({0, 0, -50}), material);
    } else {
      f.host.SetBackGround(0, Color{0.5f, 0.5f, 0.5f});
      AddMeshNode(f.host, MakeSphereMesh(10, 48), At({0, 60, 0}), material);
    }
    RenderOptions options = LinearOptions(24, 24, 64);
    options.maxDepth = 100;
    const RenderResult result = RenderScene(f.host, LookingNorth({}, 0.2f), options);
    ASSERT_TRUE(result.ok);
    // The middle of the picture: the sphere fills it from 60 away at this field of view.
    const double mean = MeanOf(result.image, 8, 8, 16, 16, 1);
    EXPECT_GE(mean, c.expected * (1 - c.below));
    EXPECT_LE(mean, c.expected * (1 + c.above));
  }
}

// --- environment maps ---

// A Radiance HDR file of grey light, uncompressed: rows narrower than 8 pixels are never
// run-length encoded. light(x, y) must be 0 or a power of two times 0.5, which RGBE holds exactly.
void WriteGreyHdr(const std::string& path, int width, int height, const std::function<float(int, int)>& light) {
  std::ofstream out(path, std::ios::binary);
  out << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " << height << " +X " << width << "\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int exponent = 0;
      const float mantissa = std::frexp(light(x, y), &exponent);
      const auto byte = static_cast<char>(mantissa > 0 ? int(mantissa * 256) : 0);
      out << byte << byte << byte << static_cast<char>(mantissa > 0 ? exponent + 128 : 0);
    }
  }
}

// A map lights as its colour would: uniform, it gives the furnace's answer; bright above the
// horizon only, a sphere is lit from above, half as bright where its normal lies level. A map
// that cannot be read leaves the background colour and says so.
TEST(PathEnvironment, AMapLightsTheSceneFromItsDirections) {
  TestFolder folder;
  const std::string uniform = folder.File("uniform.hdr"), sky = folder.File("sky.hdr");
  WriteGreyHdr(uniform, 4, 4, [](int, int) { return 0.5f; });
  WriteGreyHdr(sky, 4, 4, [](int, int y) { return y < 2 ? 1.0f : 0.0f; });
  struct Case {
    const char* name;
    std::string map;
    double middle;          // the sphere's middle, bytes at gamma 1
    double topOverBottom;   // its top rows over its bottom rows at least (about 3 under the sky, 1 in uniform light)
    bool warned;
  };
  const Case cases[] = {
      {"uniform map", uniform, 0.8 * 0.5 * 255, 0.9, false},
      {"sky above the horizon", sky, 0.8 * 0.5 * 255, 2, false},
      {"missing file", folder.File("none.hdr"), 0.8 * 0.25 * 255, 0.9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture f;
    NoDefaultLights(f.host);
    f.host.SetBackGround(0, Color{0.25f, 0.25f, 0.25f});
    f.host.SetEnvironmentMapFile(Utf8ToWide(c.map));
    AddMeshNode(f.host, MakeSphereMesh(10, 48), At({0, 60, 0}), Diffuse(f.host, {0.8f, 0.8f, 0.8f}));
    const RenderResult result = RenderScene(f.host, LookingNorth({}, 0.2f), LinearOptions(24, 24, 64));
    ASSERT_TRUE(result.ok);
    const double middle = MeanOf(result.image, 10, 10, 14, 14, 1);
    EXPECT_NEAR(middle, c.middle, c.middle * 0.05);
    const double top = MeanOf(result.image, 8, 0, 16, 3, 1), bottom = MeanOf(result.image, 8, 21, 16, 24, 1);
    EXPECT_GE(top, bottom * c.topOverBottom);
    const bool warned = std::any_of(result.listener.begin(), result.listener.end(), [](const std::string& line) {
      return line.find("environment map") != std::string::npos && line.find("not used") != std::string::npos;
    });
    EXPECT_EQ(warned, c.warned);
  }
}

// --- direct light against the host's direct-light renderer ---

// A floor, a box and a light of each kind, with a black environment: the path tracer's first
// bounce is the same integral the direct-light renderer computes, so the pictures agree up to noise.
TEST(PathDirectLight, OneBounceGivesTheDirectLightPicture) {
  struct Case {
    const char* name;
    LightState light;
    Matrix3 placement;
  };
  LightState omni;
  LightState spot;
  spot.type = SPOT_LGT;
  spot.fallsize = 70;
  spot.hotsize = 50;
  LightState area;
  area.type = AREA_LGT;
  area.width = 40;
  area.length = 20;
  LightState decaying;
  decaying.decay = LightDecay::InverseSquare;
  decaying.decayStart = 60;
  const Matrix3 above = At({20, 40, 100});
  const Case cases[] = {{"omni", omni, above}, {"spot", spot, above}, {"area", area, above}, {"decay", decaying, above}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture f;
    AddMeshNode(f.host, MakeBoxMesh(400, 400, 2), At({0, 60, -32}), Diffuse(f.host, {0.7f, 0.6f, 0.5f}));
    AddMeshNode(f.host, MakeBoxMesh(20, 20, 20), At({0, 60, -30}), Diffuse(f.host, {0.3f, 0.5f, 0.8f}));
    INode* light = AddNode(f.host, nullptr, L"Light", AddObject(f.host, std::make_unique<LightObject>(L"L", c.light)));
    light->transform = c.placement;
    const RenderView view = LookingNorth({0, -40, 30}, 1.2f);
    RenderOptions direct = LinearOptions(48, 36, 1);
    direct.gi = false;
    direct.samplesPerPixel = 16;
    RenderOptions traced = LinearOptions(48, 36, 128);
    traced.maxDepth = 1;
    const RenderResult a = RenderScene(f.host, view, direct);
    const RenderResult b = RenderScene(f.host, view, traced);
    ASSERT_TRUE(a.ok && b.ok);
    double difference = 0, brightness = 0;
    for (size_t i = 0; i < a.image.rgb.size(); ++i) {
      difference += std::abs(int(a.image.rgb[i]) - int(b.image.rgb[i]));
      brightness += a.image.rgb[i];
    }
    difference /= double(a.image.rgb.size());
    brightness /= double(a.image.rgb.size());
    EXPECT_GT(brightness, 3) << "the scene is lit";
    EXPECT_LT(difference, 2.5) << "mean byte difference";
  }
}

// Light off gives the direct-light renderer's bytes, whatever the path tracer's settings.
TEST(PathDirectLight, GiOffIgnoresThePathTracersSettings) {
  HostFixture f;
  AddMeshNode(f.host, MakeBoxMesh(20, 20, 20), At({0, 60, -10}), Diffuse(f.host, {0.3f, 0.5f, 0.8f}));
  RenderOptions plain;
  plain.width = plain.height = 32;
  plain.gi = false;
  RenderOptions tuned = plain;
  tuned.maxDepth = 3;
  tuned.minSamples = 2;
  tuned.maxSamples = 4;
  tuned.denoise = false;
  tuned.seed = 9;
  const RenderResult a = RenderScene(f.host, LookingNorth(), plain);
  const RenderResult b = RenderScene(f.host, LookingNorth(), tuned);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_TRUE(a.image.rgb == b.image.rgb);
  EXPECT_EQ(a.stats.samplesPerPixel, 4);
}

// --- mirrors and glass ---

// A mirror at 45 degrees ahead turns the view to +X, where a box glows green: the middle of the
// picture is the glow's colour, whole (no Fresnel), and without the mirror it is black.
TEST(PathMaterials, AMirrorReflectsAKnownColourAtAKnownPixel) {
  for (bool mirror : {true, false}) {
    SCOPED_TRACE(mirror ? "mirror" : "no mirror");
    HostFixture f;
    NoDefaultLights(f.host);
    StdMat* glow = Diffuse(f.host, {0, 0, 0});
    glow->selfIllumination = {0.1f, 0.5f, 0.2f};
    AddMeshNode(f.host, MakeBoxMesh(40, 40, 40), At({60, 50, -20}), glow);
    if (mirror) {
      Mtl* m = AddMaterial(f.host, NewVRayMtl(L"Mirror"));
      m->diffuse = {0, 0, 0};
      SetParam(m, L"reflection", {1, 1, 1}, 0);
      SetParam(m, L"reflection_fresnel", {}, 0);
      const float k = 0.70710678f;
      AddMeshNode(f.host, MakeBoxMesh(30, 1, 30),
                  MakeMatrix({k, k, 0}, {k, -k, 0}, {0, 0, 1}, {0, 50, -15}), m);
    }
    const RenderResult result = RenderScene(f.host, LookingNorth({}, 0.2f), LinearOptions(16, 16, 4));
    ASSERT_TRUE(result.ok);
    const double r = MeanOf(result.image, 6, 6, 10, 10, 0), g = MeanOf(result.image, 6, 6, 10, 10, 1),
                 b = MeanOf(result.image, 6, 6, 10, 10, 2);
    EXPECT_NEAR(r, mirror ? 0.1 * 255 : 0, 1.5);
    EXPECT_NEAR(g, mirror ? 0.5 * 255 : 0, 1.5);
    EXPECT_NEAR(b, mirror ? 0.2 * 255 : 0, 1.5);
  }
}

// The column where a dark vertical bar shows in the middle row, from the darkness's centroid.
double BarColumn(const RenderImage& image) {
  const int y = image.height / 2;
  double weights = 0, sum = 0;
  for (int x = 0; x < image.width; ++x) {
    const double dark = 255 - image.rgb[(size_t(y) * image.width + x) * 3 + 1];
    if (dark < 60) continue;
    weights += dark;
    sum += dark * x;
  }
  return weights > 0 ? sum / weights : -1;
}

// A glass slab of thickness 10 at 45 degrees to the view moves what lies behind it sideways by
// t sin(i - r) / cos r, r from Snell's law: a black bar on a white environment shifts by that
// many units, seen through a narrow field of view nearly parallel.
TEST(PathMaterials, AGlassSlabShiftsALineByTheRefractionsOffset) {
  const float ior = 1.5f, thickness = 10;
  const double incidence = 3.14159265 / 4, refracted = std::asin(std::sin(incidence) / ior);
  const double offset = thickness * std::sin(incidence - refracted) / std::cos(refracted);
  double columns[2] = {};
  for (int withSlab = 0; withSlab < 2; ++withSlab) {
    HostFixture f;
    NoDefaultLights(f.host);
    f.host.SetBackGround(0, Color{1, 1, 1});
    AddMeshNode(f.host, MakeBoxMesh(1, 1, 400), At({0, 200, -200}), Diffuse(f.host, {0, 0, 0}));
    if (withSlab == 1) {
      Mtl* glass = AddMaterial(f.host, NewVRayMtl(L"Glass"));
      glass->diffuse = {0, 0, 0};
      SetParam(glass, L"refraction", {1, 1, 1}, 0);
      SetParam(glass, L"refraction_ior", {}, ior);
      const float k = 0.70710678f;
      AddMeshNode(f.host, MakeBoxMesh(300, thickness, 300), MakeMatrix({k, -k, 0}, {k, k, 0}, {0, 0, 1}, {0, 100, -150}),
                  glass);
    }
    const RenderResult result = RenderScene(f.host, LookingNorth({}, 0.2f), LinearOptions(201, 9, 16));
    ASSERT_TRUE(result.ok);
    columns[withSlab] = BarColumn(result.image);
    ASSERT_GE(columns[withSlab], 0);
  }
  // 201 pixels span 2 * 200 * tan(0.1) units at the bar.
  const double unitsPerPixel = 2 * 200 * std::tan(0.1) / 201;
  EXPECT_NEAR(std::fabs(columns[1] - columns[0]) * unitsPerPixel, offset, 0.35) << "offset " << offset;
}

// --- soft shadows ---

// The width of the shadow edge a plate casts on the floor, seen from straight above: the pixels
// between a tenth and nine tenths of the full light, averaged over rows.
double PenumbraWidth(const RenderImage& image) {
  std::vector<double> profile(size_t(image.width), 0);
  for (int y = image.height / 4; y < image.height * 3 / 4; ++y) {
    for (int x = 0; x < image.width; ++x) profile[x] += image.rgb[(size_t(y) * image.width + x) * 3 + 1];
  }
  const double lit = *std::max_element(profile.begin(), profile.end());
  int width = 0;
  for (double v : profile) {
    if (v > 0.1 * lit && v < 0.9 * lit) ++width;
  }
  return width;
}

// A plate 40 above the floor covers its left half; a light 200 above the edge. Twice... four
// times the light's size gives a penumbra several times wider, for a ball light and an omni
// with a radius alike.
TEST(PathLights, APenumbraWidensWithTheLightsSize) {
  struct Case {
    const char* name;
    bool sphere;
    float small, large;  // the sphere's width, or the omni's radius
  };
  const Case cases[] = {{"sphere area light", true, 8, 32}, {"omni with a radius", false, 4, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double widths[2] = {};
    for (int i = 0; i < 2; ++i) {
      HostFixture f;
      AddMeshNode(f.host, MakeBoxMesh(400, 400, 1), At({0, 0, -1}), Diffuse(f.host, {0.8f, 0.8f, 0.8f}));
      AddMeshNode(f.host, MakeBoxMesh(200, 200, 1), At({-100, 0, 40}), Diffuse(f.host, {0.8f, 0.8f, 0.8f}));
      LightState light;
      const float size = i == 0 ? c.small : c.large;
      if (c.sphere) {
        light.type = AREA_LGT;
        light.shape = AreaShape::Sphere;
        light.width = size;
      } else {
        light.radius = size;
      }
      AddNode(f.host, nullptr, L"Light", AddObject(f.host, std::make_unique<LightObject>(L"L", light)))->transform =
          At({0, 0, 200});
      RenderView view;
      view.viewToWorld = At({0, 0, 35});  // straight down, under the plate
      view.fov = 2 * std::atan(30.0f / 36);
      RenderOptions options = LinearOptions(60, 20, 32);
      options.maxDepth = 1;
      const RenderResult result = RenderScene(f.host, view, options);
      ASSERT_TRUE(result.ok);
      widths[i] = PenumbraWidth(result.image);
    }
    // The penumbra is about size * 40 / 160 units wide, a unit a pixel.
    EXPECT_GE(widths[0], 1);
    EXPECT_GT(widths[1], 2.5 * widths[0]) << widths[0] << " then " << widths[1];
  }
}

// A bump map leans the normal where its brightness changes: a wall lit from the side shows the
// edges of a checker bump as bright and dark lines, where without a map, or with a map of one
// colour, it is a smooth gradient of the very same bytes.
TEST(PathMaterials, ABumpMapShowsItsEdgesAndAFlatOneNothing) {
  struct Case {
    const char* name;
    std::function<Texmap*(Interface&)> bump;
  };
  const Case cases[] = {
      {"none", [](Interface&) -> Texmap* { return nullptr; }},
      {"one colour",
       [](Interface& h) -> Texmap* {
         return AddTexmap(h, std::make_unique<SolidColorTex>(L"Grey", AColor{0.5f, 0.5f, 0.5f, 1}));
       }},
      {"checker",
       [](Interface& h) -> Texmap* {
         return AddTexmap(h, std::make_unique<CheckerTex>(L"Check", AColor{1, 1, 1, 1}, AColor{0, 0, 0, 1}, 64));
       }},
  };
  std::vector<RenderImage> images;
  for (const Case& c : cases) {
    HostFixture f;
    StdMat* wall = Diffuse(f.host, {0.8f, 0.8f, 0.8f});
    if (Texmap* bump = c.bump(f.host)) wall->SetSubTexmap(8, bump);
    AddMeshNode(f.host, MakeBoxMesh(200, 2, 200), At({0, 100, -100}), wall);
    LightState light;
    AddNode(f.host, nullptr, L"Light", AddObject(f.host, std::make_unique<LightObject>(L"L", light)))->transform =
        At({160, 20, 0});
    RenderOptions options = LinearOptions(48, 48, 16);
    options.maxDepth = 1;
    const RenderResult result = RenderScene(f.host, LookingNorth({}, 1.0f), options);
    ASSERT_TRUE(result.ok) << c.name;
    images.push_back(result.image);
  }
  // The mean change from one pixel to the next along rows, in bytes.
  auto roughness = [](const RenderImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 1; x < image.width; ++x) {
        const size_t i = (size_t(y) * image.width + x) * 3 + 1;
        sum += std::abs(int(image.rgb[i]) - int(image.rgb[i - 3]));
      }
    }
    return sum / (image.height * (image.width - 1));
  };
  EXPECT_TRUE(images[0].rgb == images[1].rgb) << "a bump map of one colour changes nothing";
  EXPECT_LT(roughness(images[0]), 2.0);
  EXPECT_GT(roughness(images[2]), 3 * roughness(images[0]) + 2) << roughness(images[2]);
}

// --- threads, seeds and progress ---

// A room of every kind of lobe under a soft light, rendered as a small stereo strip with the
// adaptive passes and the denoiser on: the bytes are the same on one thread and on two, the seed
// changes them, and progress climbs to 1 without stepping back.
TEST(PathThreads, BytesDoNotDependOnTheThreadsAndProgressClimbs) {
  HostFixture f;
  AddMeshNode(f.host, MakeBoxMesh(300, 300, 200), At({0, 0, -100}), Diffuse(f.host, {0.7f, 0.7f, 0.6f}));
  StdMat* glossy = Diffuse(f.host, {0.4f, 0.2f, 0.1f});
  glossy->specular = {1, 1, 1};
  glossy->specularLevel = 0.8f;
  glossy->glossiness = 0.7f;
  AddMeshNode(f.host, MakeBoxMesh(40, 40, 20), At({30, 40, -60}), glossy);
  Mtl* glass = AddMaterial(f.host, NewVRayMtl(L"Glass"));
  glass->diffuse = {0, 0, 0};
  SetParam(glass, L"refraction", {0.6f, 0.7f, 1}, 0);
  SetParam(glass, L"refraction_ior", {}, 1.5f);
  AddMeshNode(f.host, MakeSphereMesh(15, 24), At({-40, 40, -50}), glass);
  LightState light;
  light.radius = 10;
  AddNode(f.host, nullptr, L"Light", AddObject(f.host, std::make_unique<LightObject>(L"L", light)))->transform =
      At({0, 0, 80});
  RenderOptions options;
  options.cameraType = kCameraCubeMap;
  options.stereo.enabled = true;
  options.stereo.eyeDistance = 6.5f;
  options.width = options.height = 24;
  options.minSamples = 2;
  options.maxSamples = 16;
  options.noiseThreshold = 0.1f;
  options.seed = 5;
  std::vector<float> shares;
  RenderOptions one = options;
  one.threads = 1;
  one.progress = [&shares](float share) { shares.push_back(share); };
  RenderOptions two = options;
  two.threads = 2;
  RenderOptions reseeded = two;
  reseeded.seed = 6;
  const RenderResult a = RenderScene(f.host, RenderView{}, one);
  const RenderResult b = RenderScene(f.host, RenderView{}, two);
  const RenderResult c = RenderScene(f.host, RenderView{}, reseeded);
  ASSERT_TRUE(a.ok && b.ok && c.ok);
  EXPECT_TRUE(a.image.rgb == b.image.rgb) << "one thread against two";
  EXPECT_FALSE(a.image.rgb == c.image.rgb) << "another seed";
  EXPECT_GT(a.stats.samplesPerPixel, 2) << "the adaptive passes ran";
  ASSERT_FALSE(shares.empty());
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_GE(shares.front(), 0.0f);
  EXPECT_EQ(shares.back(), 1.0f);
}

// --- the denoiser ---

DenoiseImage Flat(int w, int h, float value) {
  DenoiseImage image;
  image.width = w;
  image.height = h;
  image.color.assign(size_t(w) * h * 3, value);
  image.albedo.assign(size_t(w) * h * 3, 0.5f);
  image.normal.assign(size_t(w) * h * 3, 0);
  for (size_t i = 0; i < size_t(w) * h; ++i) image.normal[i * 3 + 2] = 1;
  image.variance.assign(size_t(w) * h, 0.01f);
  return image;
}

TEST(PathDenoiser, LeavesAConstantImageAndKeepsEdgesAndTexture) {
  {
    SCOPED_TRACE("constant");
    DenoiseImage image = Flat(40, 30, 0.37f);
    Denoise(image, DenoiseSettings{});
    for (float v : image.color) ASSERT_NEAR(v, 0.37f, 1e-5f);
  }
  {
    SCOPED_TRACE("a hard shadow edge, same surface both sides");
    DenoiseImage image = Flat(40, 30, 0.8f);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 20; ++x) {
        for (int k = 0; k < 3; ++k) image.color[(size_t(y) * 40 + x) * 3 + k] = 0.05f;
      }
    }
    for (float& v : image.variance) v = 1e-5f;
    Denoise(image, DenoiseSettings{});
    EXPECT_NEAR(image.color[(15 * 40 + 19) * 3], 0.05f, 0.01f);
    EXPECT_NEAR(image.color[(15 * 40 + 20) * 3], 0.8f, 0.01f);
  }
  {
    SCOPED_TRACE("a checker texture under even light");
    DenoiseImage image = Flat(40, 30, 0);
    for (size_t i = 0; i < size_t(40) * 30; ++i) {
      const bool dark = ((i % 40) / 2 + (i / 40) / 2) % 2 == 0;
      for (int k = 0; k < 3; ++k) {
        image.albedo[i * 3 + k] = dark ? 0.1f : 0.9f;
        image.color[i * 3 + k] = image.albedo[i * 3 + k] * 0.6f;
      }
    }
    const std::vector<float> before = image.color;
    Denoise(image, DenoiseSettings{});
    for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(image.color[i], before[i], 1e-4f);
  }
  {
    SCOPED_TRACE("a firefly is lowered, a highlight whose samples agree is kept");
    DenoiseImage image = Flat(40, 30, 0.4f);
    const size_t firefly = 15 * 40 + 10, highlight = 15 * 40 + 30;
    for (int k = 0; k < 3; ++k) image.color[firefly * 3 + k] = image.color[highlight * 3 + k] = 4.0f;
    image.variance[firefly] = 2.0f * 2.0f;      // one sample in four found a bright light
    image.variance[highlight] = 0.01f * 0.01f;  // every sample saw it
    Denoise(image, DenoiseSettings{});
    EXPECT_LT(image.color[firefly * 3], 0.4f * 1.5f);
    EXPECT_GT(image.color[highlight * 3], 3.5f);
  }
  // Pixels of one sample carry no noise estimate (-1): the spread around them stands in.
  for (float variance : {0.01f, -1.0f}) {
    SCOPED_TRACE(variance < 0 ? "noise of one sample a pixel is reduced" : "noise on a flat surface is reduced");
    DenoiseImage image = Flat(64, 64, 0);
    for (float& v : image.variance) v = variance;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.5f, 0.1f);
    for (size_t i = 0; i < size_t(64) * 64; ++i) {
      const float v = noise(random);
      for (int k = 0; k < 3; ++k) image.color[i * 3 + k] = v;
    }
    Denoise(image, DenoiseSettings{});
    double squares = 0;
    for (size_t i = 0; i < size_t(64) * 64; ++i) squares += (image.color[i * 3] - 0.5) * (image.color[i * 3] - 0.5);
    EXPECT_LT(std::sqrt(squares / (64 * 64)), 0.1 / 3);
  }
}

// A pane that lets through 60 % of the light shows, sample by sample, either itself or what is
// behind it. The denoiser's features are the pane's in every sample, so the pane's pixels are
// smoothed together; taken from whatever each sample stopped at, they would be as noisy as the
// light, and the filter would keep every pixel as it is.
TEST(PathDenoiser, SmoothsAPaneSeenThroughStochastically) {
  HostFixture f;
  NoDefaultLights(f.host);
  f.host.SetBackGround(0, Color{0.1f, 0.1f, 0.5f});
  StdMat* pane = Diffuse(f.host, {0.9f, 0.9f, 0.6f});
  pane->SetOpacity(0.4f, 0);
  AddMeshNode(f.host, MakeBoxMesh(400, 1, 400), At({0, 60, -200}), pane);
  LightState light;
  INode* omni = AddNode(f.host, nullptr, L"Light", AddObject(f.host, std::make_unique<LightObject>(L"L", light)));
  omni->transform = At({0, 0, 40});
  RenderOptions options = LinearOptions(32, 32, 4);
  double deviation[2] = {0, 0};
  for (bool denoise : {false, true}) {
    options.denoise = denoise;
    const RenderResult result = RenderScene(f.host, LookingNorth({}, 0.5f), options);
    ASSERT_TRUE(result.ok);
    const double mean = MeanOf(result.image, 0, 0, 32, 32, 1);
    double squares = 0;
    for (size_t i = 0; i < size_t(32) * 32; ++i) squares += std::pow(result.image.rgb[i * 3 + 1] - mean, 2);
    deviation[denoise] = std::sqrt(squares / (32 * 32));
  }
  EXPECT_GT(deviation[0], 10) << "the raw render is noisy";
  EXPECT_LT(deviation[1], deviation[0] / 4);
}

// --- the cube strip's seams ---

// One edge of a cube face in the strip: its pixels along the edge, and the line one pixel in.
enum class Edge { left, right, top, bottom };

uint8_t StripGreen(const RenderImage& image, int face, int x, int y) {
  return image.rgb[(size_t(y) * image.width + face * image.height + x) * 3 + 1];
}

void EdgeLines(const RenderImage& image, int face, Edge edge, std::vector<int>* line, std::vector<int>* inward) {
  const int n = image.height;
  for (int i = 0; i < n; ++i) {
    int x = i, y = i, inX = i, inY = i;
    switch (edge) {
      case Edge::left: x = 0, inX = 1; break;
      case Edge::right: x = n - 1, inX = n - 2; break;
      case Edge::top: y = 0, inY = 1; break;
      case Edge::bottom: y = n - 1, inY = n - 2; break;
    }
    line->push_back(StripGreen(image, face, x, y));
    inward->push_back(StripGreen(image, face, inX, inY));
  }
}

double MeanStep(const std::vector<int>& a, const std::vector<int>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / double(a.size());
}

// Two faces that meet are denoised with the same light on both sides of their edge: the step
// across it is no larger than the step between neighbouring pixels within either face. Each face
// smoothing its noise on its own leaves two faint residues that meet in a step several times that.
TEST(PathCubeStrip, FacesMeetWithoutSeams) {
  HostFixture f;
  NoDefaultLights(f.host);
  StdMat* wall = Diffuse(f.host, {0.8f, 0.8f, 0.8f});
  AddMeshNode(f.host, MakeSphereMesh(300, 64), At({40, 30, 20}), wall);
  LightState light;
  light.intens = 0.25f;
  INode* omni = AddNode(f.host, nullptr, L"Light", AddObject(f.host, std::make_unique<LightObject>(L"L", light)));
  omni->transform = At({120, 150, 80});
  // Strip order +X, -X, +Y, -Y, +Z, -Z; each pair's lines run the same way along the edge.
  struct Seam {
    const char* name;
    int faceA;
    Edge edgeA;
    int faceB;
    Edge edgeB;
  };
  const Seam seams[] = {
      {"ahead | right", 4, Edge::right, 0, Edge::left},  {"right | behind", 0, Edge::right, 5, Edge::left},
      {"behind | left", 5, Edge::right, 1, Edge::left},  {"left | ahead", 1, Edge::right, 4, Edge::left},
      {"ahead | up", 4, Edge::top, 2, Edge::bottom},     {"ahead | down", 4, Edge::bottom, 3, Edge::top},
  };
  for (bool stereo : {false, true}) {
    RenderOptions options;
    options.cameraType = kCameraCubeMap;
    options.height = 64;
    options.minSamples = options.maxSamples = 2;
    options.stereo.enabled = stereo;
    options.stereo.eyeDistance = 6.5f;
    const RenderResult result = RenderScene(f.host, LookingNorth(), options);
    ASSERT_TRUE(result.ok);
    // The stereo strip's second eye: its six faces follow the first's.
    const int eye = stereo ? 6 : 0;
    for (const Seam& s : seams) {
      SCOPED_TRACE(std::string(stereo ? "right eye, " : "mono, ") + s.name);
      std::vector<int> a, aInward, b, bInward;
      EdgeLines(result.image, eye + s.faceA, s.edgeA, &a, &aInward);
      EdgeLines(result.image, eye + s.faceB, s.edgeB, &b, &bInward);
      const double within = (MeanStep(a, aInward) + MeanStep(b, bInward)) / 2;
      EXPECT_LE(MeanStep(a, b), 1.25 * within + 0.25) << "within a face " << within;
    }
  }
}

// --- the sample sequence ---

// The pairs a pixel's sequence hands out are worked out a batch at a time in SIMD lanes; each must
// be bit for bit the one-at-a-time formula, pair k seeded by the pixel's seed and k, across batch
// boundaries, on both builds of the lanes. The indices and seeds include the edges of the bit
// tricks (no bits, all bits, the top bit) and random ones, whose shuffled indices exercise the
// computed Sobol dimension on arbitrary words.
TEST(PathSampler, BatchedPairsAreTheOneAtATimeFormula) {
  using sobol_detail::kPairBatch;
  using sobol_detail::kPairStep;
  const auto formula = [](uint64_t pixelSeed, uint32_t index, int pair) {
    return ScrambledSobol2D(index, static_cast<uint32_t>(MixBits(pixelSeed + uint64_t(pair + 1) * kPairStep)));
  };
  std::vector<std::pair<uint64_t, uint32_t>> cases = {
      {0, 0}, {1, 1}, {~0ull, 0xFFFFFFFFu}, {0x8000000000000000ull, 0x80000000u}, {MixBits(7), 255}, {MixBits(8), 256}};
  std::mt19937_64 random(20261214);
  for (int i = 0; i < 200; ++i) cases.push_back({random(), static_cast<uint32_t>(random())});
  const int pairs = 3 * kPairBatch + 3;

  for (auto [pixelSeed, index] : cases) {
    // Through the sequence, as the path tracer draws: a single dimension takes a whole pair.
    PixelSequence seq(pixelSeed, index);
    for (int k = 0; k < pairs; ++k) {
      const Point2 expected = formula(pixelSeed, index, k);
      if (k % 5 == 3) {
        ASSERT_EQ(seq.Next1D(), expected.x) << pixelSeed << " " << index << " pair " << k;
        continue;
      }
      const Point2 p = seq.Next2D();
      ASSERT_EQ(p.x, expected.x) << pixelSeed << " " << index << " pair " << k;
      ASSERT_EQ(p.y, expected.y) << pixelSeed << " " << index << " pair " << k;
    }
    // Each build of the batch, whichever the processor picked for the sequence.
    std::vector<std::pair<const char*, decltype(&sobol_detail::FillPairsPortable)>> builds = {
        {"portable", sobol_detail::FillPairsPortable}};
    if (__builtin_cpu_supports("avx2")) builds.push_back({"avx2", sobol_detail::FillPairsAvx2});
    for (auto [name, fill] : builds) {
      for (int first : {0, kPairBatch, 5}) {
        sobol_detail::PairBatch batch;
        fill(index, pixelSeed + uint64_t(first + 1) * kPairStep, &batch);
        for (int i = 0; i < kPairBatch; ++i) {
          const Point2 expected = formula(pixelSeed, index, first + i);
          ASSERT_EQ(batch.x[i], expected.x) << name << " " << pixelSeed << " " << index << " pair " << first + i;
          ASSERT_EQ(batch.y[i], expected.y) << name << " " << pixelSeed << " " << index << " pair " << first + i;
        }
      }
    }
  }
}

// Every power-of-two prefix of a pair is a (0, 2)-net: 16 points put one in each cell of the
// 4 x 4, 16 x 1 and 1 x 16 grids, whatever the seed.
TEST(PathSampler, PairsAreStratifiedInEveryElementaryInterval) {
  for (uint32_t seed : {0u, 1u, 0xDEADBEEFu}) {
    for (auto [columns, rows] : {std::pair{4, 4}, std::pair{16, 1}, std::pair{1, 16}, std::pair{8, 2}}) {
      std::vector<int> cells(16, 0);
      for (uint32_t i = 0; i < 16; ++i) {
        const Point2 p = ScrambledSobol2D(i, seed);
        ASSERT_TRUE(p.x >= 0 && p.x < 1 && p.y >= 0 && p.y < 1);
        ++cells[size_t(int(p.y * rows) * columns + int(p.x * columns))];
      }
      for (int count : cells) EXPECT_EQ(count, 1) << seed << ": " << columns << " x " << rows;
    }
  }
}

// The sampled directions' sine and cosine: each quarter turn, its edges where the quadrant
// changes, and u = 1 (a turn), against double precision.
TEST(PathSampler, SinCosOfATurnAgreesWithTheLibrary) {
  std::vector<float> us = {0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1e-7f};
  for (float edge : {0.125f, 0.375f, 0.625f, 0.875f}) {
    us.push_back(std::nextafter(edge, 0.0f));
    us.push_back(std::nextafter(edge, 1.0f));
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  for (int i = 0; i < 100000; ++i) us.push_back(uniform(random));
  for (float u : us) {
    float sine = 9, cosine = 9;
    SinCos2Pi(u, &sine, &cosine);
    const double angle = 2 * 3.14159265358979323846 * double(u);
    ASSERT_NEAR(sine, std::sin(angle), 4e-7) << u;
    ASSERT_NEAR(cosine, std::cos(angle), 4e-7) << u;
  }
}

// --- the textures' coarse copies ---

// The coarse copy keeps the image's light: each of its texels is the mean, in linear light, of
// the block of texels it stands for, and the blocks cover the image without a gap, so a path that
// reads it after a diffuse bounce gathers on average what the full image would give. A small
// image is its linear light as it is.
TEST(PathTextures, TheCoarseCopyKeepsTheLightOfEveryTexelItCovers) {
  float toLinear[256];
  for (int i = 0; i < 256; ++i) toLinear[i] = std::pow(i / 255.0f, 2.2f);
  const struct {
    int width, height, coarseWidth, coarseHeight;
  } cases[] = {
      {4, 2, 4, 2},                                            // below the limit: kept
      {4 * kCoarseTextureSize, 2, kCoarseTextureSize, 1},      // halved twice; the short side stops at 1
      {2 * kCoarseTextureSize + 1, 8, kCoarseTextureSize, 4},  // an odd column: one block of three
  };
  for (const auto& c : cases) {
    TextureImage texture;
    texture.width = c.width;
    texture.height = c.height;
    texture.rgb.resize(size_t(c.width) * c.height * 3);
    for (size_t i = 0; i < texture.rgb.size(); ++i) texture.rgb[i] = static_cast<uint8_t>((i * 37 + i / 7) % 256);
    PrepareCoarseTexture(&texture, toLinear);
    ASSERT_EQ(texture.coarseWidth, c.coarseWidth) << c.width;
    ASSERT_EQ(texture.coarseHeight, c.coarseHeight) << c.width;
    ASSERT_EQ(texture.coarse.size(), size_t(c.coarseWidth) * c.coarseHeight * 3);
    // Every full texel counted once, in the block of the coarse texel its position falls in.
    std::vector<double> sums(texture.coarse.size(), 0.0);
    std::vector<int> counts(sums.size() / 3, 0);
    for (int fy = 0; fy < c.height; ++fy) {
      for (int fx = 0; fx < c.width; ++fx) {
        const int x = ((fx + 1) * c.coarseWidth - 1) / c.width, y = ((fy + 1) * c.coarseHeight - 1) / c.height;
        const size_t at = size_t(y) * c.coarseWidth + x;
        ++counts[at];
        for (int k = 0; k < 3; ++k) sums[at * 3 + k] += toLinear[texture.rgb[(size_t(fy) * c.width + fx) * 3 + k]];
      }
    }
    for (size_t i = 0; i < sums.size(); ++i) {
      ASSERT_GT(counts[i / 3], 0);
      EXPECT_NEAR(texture.coarse[i], sums[i] / counts[i / 3], 1e-5) << c.width << " at texel " << i / 3;
    }
  }
}

}  // namespace
