/*
 * Builds the example room's meshes and camera or object placements from the host's box and matrix
 * primitives, snapping every coordinate to a fixed binary step. JoinBoxes and TurnProfile produce
 * Mesh values whose vertex indices are all local to the returned mesh. LookAt and TurnAndMove
 * produce Matrix3 placements. Positions go through QuantizePoint at 1/64 and direction axes at
 * 1/4096.
 */
#include "examples/room/room_geometry.h"

#include <cmath>

#include "host/scene/scene_builder.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Positions in 1/64 units, directions in 1/4096: exact in binary, short in decimal.
constexpr float kPositionSteps = 64;
constexpr float kDirectionSteps = 4096;

Point3 QuantizePoint(Point3 p, float steps) {
  return {Quantize(p.x, steps), Quantize(p.y, steps), Quantize(p.z, steps)};
}

Face Triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t smGroup) {
  Face face;
  face.v[0] = a, face.v[1] = b, face.v[2] = c;
  face.smGroup = smGroup;
  return face;
}

}  // namespace

// Rounds to the nearest multiple of 1/steps: 0.3 with steps 64 gives round(19.2) = 19, so 19/64 =
// 0.296875.
float Quantize(float value, float steps) { return std::round(value * steps) / steps; }

Mesh JoinBoxes(const std::vector<BoxPart>& parts) {
  Mesh joined;
  for (const BoxPart& part : parts) {
    Mesh box = MakeBoxMesh(part.length, part.width, part.height);
    // Each box's face and texture indices count from 0, so they are shifted by what is already
    // joined: if the first box added 8 vertices, the second box's vertex 0 becomes 8.
    const auto vertexBase = static_cast<uint32_t>(joined.verts.size());
    const auto texBase = static_cast<uint32_t>(joined.tVerts.size());
    // Each vertex is moved to the part's position before snapping, so the snapped value is the
    // final placed coordinate.
    for (Point3 v : box.verts) joined.verts.push_back(QuantizePoint(v + part.position, kPositionSteps));
    for (Face face : box.faces) {
      for (uint32_t& v : face.v) v += vertexBase;
      // The part's material replaces whatever material the host's box gave each face.
      face.setMatID(part.materialId);
      joined.faces.push_back(face);
    }
    joined.tVerts.insert(joined.tVerts.end(), box.tVerts.begin(), box.tVerts.end());
    for (TVFace tvFace : box.tvFace) {
      for (uint32_t& t : tvFace.t) t += texBase;
      joined.tvFace.push_back(tvFace);
    }
  }
  return joined;
}

Mesh TurnProfile(const std::vector<ProfilePoint>& profile, int segments) {
  Mesh mesh;
  const auto s = static_cast<uint32_t>(segments);
  for (const ProfilePoint& point : profile) {
    for (int j = 0; j < segments; ++j) {
      // For example, 8 segments and j = 2 give an angle of pi/2, which puts the vertex on the +Y
      // axis.
      const float angle = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
      mesh.verts.push_back(QuantizePoint({point.radius * std::cos(angle), point.radius * std::sin(angle), point.height},
                                         kPositionSteps));
    }
  }
  // The centre follows all rings, so its index is profile.size() * segments: 3 points at 8
  // segments give 24.
  const auto bottomCentre = static_cast<uint32_t>(mesh.verts.size());
  // The profile must not be empty, because front() of an empty vector is undefined; the centre
  // lies at the first point's height.
  mesh.verts.push_back({0, 0, profile.front().height});

  for (uint32_t ring = 0; ring + 1 < profile.size(); ++ring) {
    for (uint32_t j = 0; j < s; ++j) {
      // Seen from outside: counter-clockwise (lower j, lower j + 1, upper j + 1, upper j).
      const uint32_t a = ring * s + j, b = ring * s + (j + 1) % s;
      // With s = 8, ring 0 and j = 7, the indices are a = 7, b = 0, c = 8 and d = 15, so the last
      // quad wraps back to the ring's first vertex.
      const uint32_t c = b + s, d = a + s;
      mesh.faces.push_back(Triangle(a, b, c, 1));
      mesh.faces.push_back(Triangle(c, d, a, 1));
    }
  }
  // The bottom faces down.
  for (uint32_t j = 0; j < s; ++j) mesh.faces.push_back(Triangle(bottomCentre, (j + 1) % s, j, 2));
  return mesh;
}

Matrix3 LookAt(Point3 eye, Point3 target) {
  // Z points from the target to the eye, so the camera's negative Z looks at the target.
  const Point3 z = Normalize(eye - target);
  const Point3 x = Normalize(CrossProd({0, 0, 1}, z));
  // Y needs no normalising, since z and x are already unit length and perpendicular.
  const Point3 y = CrossProd(z, x);
  return MakeMatrix(QuantizePoint(x, kDirectionSteps), QuantizePoint(y, kDirectionSteps),
                    QuantizePoint(z, kDirectionSteps), QuantizePoint(eye, kPositionSteps));
}

Matrix3 TurnAndMove(int quarterTurns, Point3 position) {
  static const Point3 xAxes[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  // The double modulo maps negative turns into 0..3: -1 gives 3, which is the (0, -1, 0) axis.
  const Point3 x = xAxes[((quarterTurns % 4) + 4) % 4];
  // Y is X turned 90 degrees about Z: for x = (0, 1, 0), y = (-1, 0, 0).
  return MakeMatrix(x, {-x.y, x.x, 0}, {0, 0, 1}, position);
}
