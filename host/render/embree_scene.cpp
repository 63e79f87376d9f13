// The acceleration structure: one Embree triangle geometry per mesh, as Embree's own tutorials
// set a scene up, and the two ray queries the renderer makes.
#include <cstring>

#include "host/render/render_parts.h"

namespace {

// Shadow rays carry how much light is left, for the filter below to dim.
struct ShadowContext {
  RTCIntersectContext context;  // first: Embree hands the filter this address
  const SceneData* data;
  float transmission;
};

// Below this share a surface counts as opaque for shadows: the rest would not show in 8 bits.
constexpr float kOpaqueEnough = 1.0f / 512;

// Called for every surface a shadow ray meets on a mesh that lets light through: dims the light
// by the surface's opacity and lets the ray go on, until too little is left.
void PassThroughSurface(const RTCFilterFunctionNArguments* args) {
  auto* shadow = reinterpret_cast<ShadowContext*>(args->context);
  const auto mesh = RTCHitN_geomID(args->hit, args->N, 0);
  const auto triangle = RTCHitN_primID(args->hit, args->N, 0);
  const float u = RTCHitN_u(args->hit, args->N, 0), v = RTCHitN_v(args->hit, args->N, 0);
  const float opacity = ShadowOpacity(*shadow->data, mesh, triangle, u, v);
  shadow->transmission *= 1.0f - opacity;
  // A valid entry of 0 rejects the hit: the ray travels on.
  if (shadow->transmission > kOpaqueEnough) args->valid[0] = 0;
}

void ReportError(void* user, RTCError, const char* message) {
  auto* last = static_cast<std::string*>(user);
  *last = message != nullptr ? message : "unknown error";
}

}  // namespace

EmbreeScene::~EmbreeScene() {
  if (scene != nullptr) rtcReleaseScene(scene);
  if (device != nullptr) rtcReleaseDevice(device);
}

bool BuildEmbreeScene(const SceneData& data, EmbreeScene* embree, std::string* error) {
  embree->device = rtcNewDevice(nullptr);
  if (embree->device == nullptr) {
    *error = "Embree could not start (" + std::to_string(rtcGetDeviceError(nullptr)) + ")";
    return false;
  }
  std::string& lastError = embree->lastError;
  rtcSetDeviceErrorFunction(embree->device, ReportError, &lastError);
  embree->scene = rtcNewScene(embree->device);
  for (size_t m = 0; m < data.meshes.size(); ++m) {
    const TriangleMesh& mesh = data.meshes[m];
    RTCGeometry geometry = rtcNewGeometry(embree->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                 3 * sizeof(float), mesh.vertices.size()));
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), mesh.indices.size() / 3));
    if (vertices == nullptr || indices == nullptr) {
      rtcReleaseGeometry(geometry);
      *error =
          "Embree could not take a mesh of " + std::to_string(mesh.indices.size() / 3) + " triangles: " + lastError;
      return false;
    }
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      vertices[i * 3] = mesh.vertices[i].x;
      vertices[i * 3 + 1] = mesh.vertices[i].y;
      vertices[i * 3 + 2] = mesh.vertices[i].z;
    }
    std::memcpy(indices, mesh.indices.data(), mesh.indices.size() * sizeof(unsigned));
    if (mesh.seeThrough) rtcSetGeometryOccludedFilterFunction(geometry, PassThroughSurface);
    rtcCommitGeometry(geometry);
    // The mesh's index is its geometry ID, so a hit names its mesh without a table.
    rtcAttachGeometryByID(embree->scene, geometry, static_cast<unsigned>(m));
    rtcReleaseGeometry(geometry);
  }
  rtcCommitScene(embree->scene);
  if (rtcGetDeviceError(embree->device) != RTC_ERROR_NONE || !lastError.empty()) {
    *error = "Embree could not build the scene: " + (lastError.empty() ? std::string("unknown error") : lastError);
    return false;
  }
  return true;
}

Hit Intersect(const EmbreeScene& embree, const Ray& ray) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit query;
  query.ray.org_x = ray.origin.x;
  query.ray.org_y = ray.origin.y;
  query.ray.org_z = ray.origin.z;
  query.ray.dir_x = ray.direction.x;
  query.ray.dir_y = ray.direction.y;
  query.ray.dir_z = ray.direction.z;
  query.ray.tnear = ray.tnear;
  query.ray.tfar = ray.tfar;
  query.ray.time = 0;
  query.ray.mask = 0xFFFFFFFFu;
  query.ray.id = 0;
  query.ray.flags = 0;
  query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(embree.scene, &context, &query);
  Hit hit;
  if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) return hit;
  hit.found = true;
  hit.t = query.ray.tfar;
  hit.mesh = query.hit.geomID;
  hit.triangle = query.hit.primID;
  hit.u = query.hit.u;
  hit.v = query.hit.v;
  hit.geometricNormal = {query.hit.Ng_x, query.hit.Ng_y, query.hit.Ng_z};
  return hit;
}

void IntersectPacket(const EmbreeScene& embree, const Ray* rays, int count, Hit* hits) {
  static_assert(kRayPacket == 4, "the packet is Embree's RTCRayHit4");
  // A lone ray costs less on its own than in a packet of masked lanes.
  if (count == 1) {
    hits[0] = Intersect(embree, rays[0]);
    return;
  }
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
  alignas(16) int valid[4];
  alignas(16) RTCRayHit4 query;
  for (int i = 0; i < 4; ++i) {
    // Lanes past count repeat the first ray, masked off: Embree reads every lane.
    const Ray& ray = rays[i < count ? i : 0];
    valid[i] = i < count ? -1 : 0;
    query.ray.org_x[i] = ray.origin.x;
    query.ray.org_y[i] = ray.origin.y;
    query.ray.org_z[i] = ray.origin.z;
    query.ray.dir_x[i] = ray.direction.x;
    query.ray.dir_y[i] = ray.direction.y;
    query.ray.dir_z[i] = ray.direction.z;
    query.ray.tnear[i] = ray.tnear;
    query.ray.tfar[i] = ray.tfar;
    query.ray.time[i] = 0;
    query.ray.mask[i] = 0xFFFFFFFFu;
    query.ray.id[i] = 0;
    query.ray.flags[i] = 0;
    query.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
    query.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
  }
  rtcIntersect4(valid, embree.scene, &context, &query);
  for (int i = 0; i < count; ++i) {
    Hit& hit = hits[i];
    hit = Hit{};
    if (query.hit.geomID[i] == RTC_INVALID_GEOMETRY_ID) continue;
    hit.found = true;
    hit.t = query.ray.tfar[i];
    hit.mesh = query.hit.geomID[i];
    hit.triangle = query.hit.primID[i];
    hit.u = query.hit.u[i];
    hit.v = query.hit.v[i];
    hit.geometricNormal = {query.hit.Ng_x[i], query.hit.Ng_y[i], query.hit.Ng_z[i]};
  }
}

float Transmission(const EmbreeScene& embree, const SceneData& data, const Ray& ray) {
  ShadowContext shadow;
  rtcInitIntersectContext(&shadow.context);
  shadow.data = &data;
  shadow.transmission = 1;
  RTCRay query;
  query.org_x = ray.origin.x;
  query.org_y = ray.origin.y;
  query.org_z = ray.origin.z;
  query.dir_x = ray.direction.x;
  query.dir_y = ray.direction.y;
  query.dir_z = ray.direction.z;
  query.tnear = ray.tnear;
  query.tfar = ray.tfar;
  query.time = 0;
  query.mask = 0xFFFFFFFFu;
  query.id = 0;
  query.flags = 0;
  rtcOccluded1(embree.scene, &shadow.context, &query);
  // Embree marks a blocked ray with tfar = -infinity.
  if (query.tfar < 0) return 0;
  return shadow.transmission;
}
