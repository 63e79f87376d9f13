// The renderer's parts and the records they pass between them; shared by host/render/ only.
// Everything a ray meets is gathered from the host first (scene_gather), so the tracing threads
// never call the host: the host's scene is not made for several threads.
#pragma once

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/render/render.h"
#include "sdk/light.h"
#include "sdk/material.h"

// The host library exports every function it has, so a call from one of its files to another
// goes through the procedure linkage table, and a function called in its own file is not inlined
// (another library could stand in for it at load time). The path tracer's inner functions, called
// millions of times a picture, are the renderer's own: bound inside the library.
#define RENDER_LOCAL __attribute__((visibility("hidden")))

// The SDK's DotProd and Normalize are out of line in the scene library; a path traced render
// calls them hundreds of millions of times, so the tracing code uses these, inlined.
inline float Dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// One division, not three: each stands in a hit's chain of latencies.
inline Point3 Unit(Point3 v) {
  const float length = std::sqrt(Dot(v, v));
  if (length == 0.0f) return v;
  const float inverse = 1.0f / length;
  return {v.x * inverse, v.y * inverse, v.z * inverse};
}

// --- the host scene as plain records, colours in linear light ---

// An image a material samples: a bitmap texture's loaded image, or a procedural texture drawn
// into one. Its 8-bit red, green, blue as the image holds them (SceneData::toLinear turns them
// into light; 3 bytes a texel keep a 4096 x 4096 map at 48 MiB); rows top to bottom (row 0 is v
// near 1).
struct TextureImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  // A bitmap texture's offset and tiling: (u, v) shows the image at
  // (u * uTiling + uOffset, v * vTiling + vOffset), repeated. Identity for drawn textures.
  float uOffset = 0, vOffset = 0, uTiling = 1, vTiling = 1;
  // The path tracer's copy for paths that have bounced off a diffuse lobe, whose footprint on
  // the next surface spans many texels: box-filtered in linear light (3 floats a texel) down to
  // at most kCoarseTextureSize texels a side, small enough to stay in the cache, where random
  // lookups into a full-size map each miss it. Empty until PrepareCoarseTexture.
  int coarseWidth = 0, coarseHeight = 0;
  std::vector<float> coarse;
};

// The coarse copy's largest side: 64 x 64 texels of 3 floats are 48 KiB, so that the copies of
// a room's few maps and the scene's tree share the core's cache (at 128 texels a side, 192
// KiB each, they missed it).
constexpr int kCoarseTextureSize = 64;

struct SurfaceMaterial {
  Color diffuse;        // linear
  float opacity = 1;    // 0 to 1
  int diffuseMap = -1;  // index into SceneData::textures, -1 for none
  int maskMap = -1;     // opacity times the mask's brightness
  // What the path tracer adds (direct light alone shows the diffuse colour and opacity above).
  // cutout is the opacity without the refraction's share: refraction is a lobe of its own there.
  float cutout = 1;
  Color specular;                // the reflection lobe's colour (a Standard's specular colour times its level)
  float specularAlpha = 1;       // its GGX roughness, from the glossiness
  Color refraction;              // the share of light refracted
  float refractionAlpha = 0;     // the refraction's roughness, from its glossiness
  float ior = 1.5f;              // the index of refraction, which also sets the reflection's Fresnel curve
  bool fresnel = true;           // off: the reflection is its colour at every angle (a mirror)
  Color absorption;              // inside a refracting material, per system unit (Beer-Lambert)
  Color emission;                // linear, self-illumination
  int bumpMap = -1;              // index into SceneData::textures
  float bumpAmount = 0;          // the slope a change from black to white over one texel gives
};

// The triangles of one render mesh, in world coordinates: one Embree geometry.
struct TriangleMesh {
  std::vector<Point3> vertices;
  std::vector<uint32_t> indices;    // 3 a triangle
  std::vector<Point3> normals;      // 3 a triangle: the corner normals, unit length or 0
  std::vector<Point2> uvs;          // 3 a triangle, or empty
  std::vector<uint32_t> materials;  // 1 a triangle: index into SceneData::materials
  bool seeThrough = false;          // some triangle's material lets light through
};

struct SceneLight {
  LightType type = OMNI_LGT;
  Point3 position;                // an area light's centre
  Point3 direction;               // spots, directional and area lights: the way the light travels, unit length
  Color color;                    // linear, times the intensity
  float cosHot = 1, cosFall = 1;  // spots: cosines of the half cone angles
  bool shadow = true;
  LightDecay decay = LightDecay::None;
  float decayStart = 0;
  // Area lights: the outline's half extents along its own X and Y axes, in world units and
  // directions (a disc's are the same length).
  AreaShape shape = AreaShape::Rectangle;
  Point3 halfWidth, halfLength;
  // Omni and spot: the radius of the ball they shine from (a sphere area light's too);
  // directional: the source's angular radius, radians.
  float radius = 0;
};

struct EnvironmentMap;

struct SceneData {
  std::vector<TriangleMesh> meshes;
  std::vector<SurfaceMaterial> materials;
  std::vector<TextureImage> textures;
  std::vector<SceneLight> lights;
  Color environment;         // linear background
  Color ambient;             // linear constant light on every surface: the background's and the ambient's
  float toLinear[256] = {};  // a texture byte's linear value
  std::vector<std::string> listener;
  // The path tracer's: the ambient alone (the environment lights by itself there), the
  // environment map (nullptr for the colour), and whether shadows pass refracting surfaces by
  // their refraction rather than their opacity.
  Color ambientOnly;
  std::shared_ptr<const EnvironmentMap> environmentMap;
  bool pathTraced = false;
};

// The linear value of a colour component the host keeps with gamma applied.
inline float Linear(float value, float gamma) { return value <= 0 ? 0.0f : std::pow(value, gamma); }
inline Color Linear(Color c, float gamma) { return {Linear(c.r, gamma), Linear(c.g, gamma), Linear(c.b, gamma)}; }

// --- materials.cpp ---

// The scene's materials and textures, each added to data once.
class MaterialTable {
 public:
  MaterialTable(SceneData& data, TimeValue now, float gamma) : data_(data), now_(now), gamma_(gamma) {}
  // The record of a host material seen on a node of this visibility (the lower of the two
  // opacities holds).
  uint32_t ForMaterial(Mtl* material, float visibility);
  // A plain colour: a node's wire colour, the error colour of a missing sub-material.
  uint32_t ForColor(Color color, float opacity);

 private:
  float OwnOpacity(Mtl* material);
  void ReadLobes(Mtl* material, float visibility, SurfaceMaterial* m);
  // -1 when the texture has no image (a listener line says so).
  int TextureIndex(Texmap* map);
  bool ReadBitmap(BitmapTex* texture, TextureImage* image);
  bool DrawTexture(Texmap* map, TextureImage* image);

  SceneData& data_;
  TimeValue now_;
  float gamma_;
  std::map<std::pair<Mtl*, float>, uint32_t> materialIndex_;
  std::map<Texmap*, int> textureIndex_;
};

// --- scene_gather.cpp ---

// Reads host's scene at its current time for a render seen from view. inputGamma turns the
// host's colours and texture bytes into linear light.
SceneData GatherScene(Interface& host, const RenderView& view, float inputGamma);

// The lights the host adds when a scene has none: a key light from over the viewer's left
// shoulder and a dim fill from the other side, both without shadows.
std::vector<SceneLight> DefaultLights(const RenderView& view);

// --- embree_scene.cpp ---

struct EmbreeScene {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  std::string lastError;  // Embree's last complaint
  EmbreeScene() = default;
  EmbreeScene(const EmbreeScene&) = delete;
  EmbreeScene& operator=(const EmbreeScene&) = delete;
  ~EmbreeScene();
};

// One geometry per mesh, with the mesh's index as its geometry ID. Meshes that let light through
// get an occlusion filter, so shadow rays pass through them, dimmed. False with *error set when
// Embree fails.
bool BuildEmbreeScene(const SceneData& data, EmbreeScene* embree, std::string* error);

struct Ray {
  Point3 origin;
  Point3 direction;
  float tnear = 0;
  float tfar = 3.0e38f;
};

struct Hit {
  bool found = false;
  float t = 0;
  uint32_t mesh = 0, triangle = 0;
  float u = 0, v = 0;  // barycentric coordinates of corners 1 and 2
  Point3 geometricNormal;
};

RENDER_LOCAL Hit Intersect(const EmbreeScene& embree, const Ray& ray);
// The nearest hits of up to kRayPacket rays at once (count of them), as Intersect gives each.
// For rays that start together and point nearly alike (a pixel's camera rays), Embree walks
// its tree once for the packet.
constexpr int kRayPacket = 4;
RENDER_LOCAL void IntersectPacket(const EmbreeScene& embree, const Ray* rays, int count, Hit* hits);
// The share of light that arrives along ray: 0 behind an opaque surface, 1 unblocked, between
// through surfaces that let light through.
RENDER_LOCAL float Transmission(const EmbreeScene& embree, const SceneData& data, const Ray& ray);

// --- surface.cpp: what a hit point looks like ---

// The texture's linear colour at (u, v), bilinear between texels, repeated beyond the unit square.
RENDER_LOCAL Color SampleTexture(const TextureImage& texture, const float* toLinear, Point2 uv);
// The texture's coarse copy, bilinear between its texels; its coarse copy must be prepared.
RENDER_LOCAL Color SampleCoarseTexture(const TextureImage& texture, Point2 uv);
// Fills texture->coarse from its image (a texture smaller than the limit is copied as light).
void PrepareCoarseTexture(TextureImage* texture, const float* toLinear);
// Where on its mesh's texture a hit lies; (0, 0) for a mesh without texture coordinates.
RENDER_LOCAL Point2 HitUv(const TriangleMesh& mesh, uint32_t triangle, float u, float v);
// The material's diffuse colour (its map's where it has one) at the hit.
Color SurfaceColor(const SceneData& data, uint32_t mesh, uint32_t triangle, float u, float v);
// The material's opacity (times its mask's brightness) at the hit; the path tracer's cutout.
float SurfaceOpacity(const SceneData& data, uint32_t mesh, uint32_t triangle, float u, float v);
// The two above for a hit whose mesh and material are already looked up.
RENDER_LOCAL Color MaterialColor(const SceneData& data, const TriangleMesh& mesh, const SurfaceMaterial& material,
                                 uint32_t triangle, float u, float v);
RENDER_LOCAL float MaterialOpacity(const SceneData& data, const TriangleMesh& mesh, const SurfaceMaterial& material,
                                   uint32_t triangle, float u, float v);
// MaterialColor from the diffuse map's coarse copy (its full image where none is prepared).
RENDER_LOCAL Color MaterialCoarseColor(const SceneData& data, const TriangleMesh& mesh, const SurfaceMaterial& material,
                                       uint32_t triangle, float u, float v);
// The shading normal n of a hit bent by its material's bump map (n itself without one): the
// map's brightness is a height, so the normal leans away from where the map grows lighter, by
// bumpAmount times the change of brightness from one texel to the next. Stays on ng's side.
RENDER_LOCAL Point3 BumpedNormal(const SceneData& data, uint32_t mesh, uint32_t triangle, float u, float v, Point3 n,
                                 Point3 ng);
// How much of a shadow ray the surface stops: its opacity, and for the path tracer what its
// refraction does not let through (refracting glass casts a tinted-light shadow, not a black one).
RENDER_LOCAL float ShadowOpacity(const SceneData& data, uint32_t mesh, uint32_t triangle, float u, float v);

// --- cameras.cpp ---

// How image positions turn into rays for one render.
struct ImageCamera {
  int cameraType = kCameraStandard;
  int width = 0, height = 0;  // the whole image
  Point3 origin;
  Point3 right, up, forward;  // the view's frame, unit length
  float tanHalfFov = 0;       // standard camera
  bool stereo = false;        // cube strip: 12 faces
  float halfEyeDistance = 0;
};

ImageCamera MakeImageCamera(const RenderView& view, const RenderOptions& options);
// The image size a render makes: a cube strip is 6 (12 with stereo) faces of height x height.
void ImageSize(const RenderOptions& options, int* width, int* height);
// The ray through image position (x, y), in pixels from the top left corner.
RENDER_LOCAL Ray CameraRay(const ImageCamera& camera, float x, float y);

// --- sampler.cpp ---

// Sample s of n in pixel number pixel: a point in the unit square, jittered within its stratum.
// Seeded by the pixel, so the sample is the same whichever thread asks.
Point2 PixelSample(uint64_t pixel, int s, int n);
// The point of the unit disc a point of the unit square maps to, keeping areas and strata
// (Shirley and Chiu's concentric map): discs of area lights, cones of soft directional light.
Point2 ConcentricDisc(Point2 u);

// --- shading.cpp ---

struct RayCounts {
  uint64_t camera = 0;
  uint64_t shadow = 0;
  uint64_t surfaces = 0;  // visible surfaces shaded
  uint64_t lit = 0;       // of those, the ones some light (or the ambient) reached
};

// An area light is sampled at this many points for each surface point it lights.
constexpr int kAreaLightSamples = 8;

// The linear colour seen along a camera ray. seed picks the points on area lights: the same seed
// gives the same colour on any thread. hitSurface, when given, tells whether the ray met any
// surface that shows.
Color Radiance(const EmbreeScene& embree, const SceneData& data, Ray ray, uint64_t seed, RayCounts* counts,
               bool* hitSurface = nullptr);

// --- film.cpp ---

// A linear colour as 8-bit components holding colour ^ (1 / gamma), clamped to 0..1.
void MapColor(Color linear, float gamma, uint8_t* rgb);
// Where sample point p (in the unit square) of pixel (x, y) lies in the image, spread over the
// box filter's width around the pixel's centre.
RENDER_LOCAL Point2 FilterPosition(int x, int y, Point2 p, float filterSize);

// --- render.cpp: the tiles ---

// Calls work(tile) for every tile of the image on `threads` threads (0: every core); tiles are
// handed out in order. Returns the number of threads used.
struct Tile {
  int x0, y0, x1, y1;
};
int ForEachTile(int width, int height, int threads, const std::function<void(const Tile&, int thread)>& work);
