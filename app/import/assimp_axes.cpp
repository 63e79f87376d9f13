/*
 * Converts Assimp matrices, FBX axis metadata and camera or light aims into Placement. Placement
 * is a 4-row by 3-column row-vector form: a point is multiplied on the left, and row 3 is the
 * translation. PlacementFromAssimp transposes each node matrix, Compose chains a node's local
 * placement under its parent's world one, and TransformPoint and ToMatrix3 apply or hand on the
 * result. HostAxesFrom turns a file's stated axes into the top-level rotation. LookingFrame and
 * WithoutScaleOrMirror build orthonormal frames that look along their own -Z.
 */
#include <assimp/camera.h>
#include <assimp/matrix4x4.h>
#include <assimp/metadata.h>

#include <cmath>

#include "app/import/assimp_scene.h"

namespace {

struct Vec {
  double x = 0, y = 0, z = 0;
};

Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Scaled(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec Minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void SetRow(Placement& placement, int row, Vec v) {
  placement.rows[row][0] = v.x;
  placement.rows[row][1] = v.y;
  placement.rows[row][2] = v.z;
}

int MetadataInt(const aiMetadata* metadata, const char* key, int fallback) {
  int32_t value = 0;
  // Falls back both when there is no metadata and when Get fails, so an FBX without axis settings
  // keeps FileAxes' defaults.
  if (metadata == nullptr || !metadata->Get(key, value)) return fallback;
  return value;
}

}  // namespace

Placement PlacementFromAssimp(const aiMatrix4x4& m) {
  // Assimp multiplies column vectors: its columns are the host's rows.
  Placement p;
  const float columns[4][3] = {{m.a1, m.b1, m.c1}, {m.a2, m.b2, m.c2}, {m.a3, m.b3, m.c3}, {m.a4, m.b4, m.c4}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) p.rows[r][c] = columns[r][c];
  }
  return p;
}

// Row-vector product local times parent, so local applies first; the implied fourth column
// (0,0,0,1) adds the parent's translation once to row 3. For example, local translation (1,0,0)
// under a parent that scales by 2 and moves by (0,0,5) lands at (2,0,5).
Placement Compose(const Placement& local, const Placement& parent) {
  Placement world;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = r == 3 ? parent.rows[3][c] : 0.0;
      for (int k = 0; k < 3; ++k) sum += local.rows[r][k] * parent.rows[k][c];
      world.rows[r][c] = sum;
    }
  }
  return world;
}

Matrix3 ToMatrix3(const Placement& placement) {
  Matrix3 m;
  for (int r = 0; r < 4; ++r) {
    const double* row = placement.rows[r];
    m.rows[r] = {static_cast<float>(row[0]), static_cast<float>(row[1]), static_cast<float>(row[2])};
  }
  return m;
}

Point3 TransformPoint(const Placement& placement, Point3 p) {
  const auto& m = placement.rows;
  const double in[3] = {p.x, p.y, p.z};
  double out[3];
  // Row 3 is the translation, added with an implicit weight of 1.
  for (int c = 0; c < 3; ++c) out[c] = in[0] * m[0][c] + in[1] * m[1][c] + in[2] * m[2][c] + m[3][c];
  return {static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2])};
}

Placement WithoutUniformScale(const Placement& placement) {
  const auto& r0 = placement.rows[0];
  // Row 0's length stands for the scale of all three axes; translation row 3 is not divided.
  const double scale = std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
  // A zero, NaN or infinite length returns the input unchanged instead of dividing by it.
  if (!(scale > 0) || !std::isfinite(scale)) return placement;
  Placement unscaled = placement;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) unscaled.rows[r][c] /= scale;
  }
  return unscaled;
}

Placement HostAxesFrom(const FileAxes& axes) {
  // Anything but three distinct axes in 0..2 gives a default Placement.
  const bool permutation = axes.upAxis >= 0 && axes.upAxis < 3 && axes.frontAxis >= 0 && axes.frontAxis < 3 &&
                           axes.coordAxis >= 0 && axes.coordAxis < 3 && axes.upAxis != axes.frontAxis &&
                           axes.upAxis != axes.coordAxis && axes.frontAxis != axes.coordAxis;
  if (!permutation) return Placement{};
  // Row i is where the file's axis i lands: its right, up and front go to the host's +X, +Z and
  // -Y (the host's front view looks along +Y).
  Placement p;
  // Any negative sign counts as -1; zero and positive values count as +1.
  const double coordSign = axes.coordSign < 0 ? -1 : 1;
  const double upSign = axes.upSign < 0 ? -1 : 1;
  const double frontSign = axes.frontSign < 0 ? -1 : 1;
  // For a Y-up file (coord 0, up 1, front 2, all signs +1) the rows become (1,0,0), (0,0,1) and
  // (0,-1,0), so file Y goes to host Z and file Z to host -Y.
  SetRow(p, axes.coordAxis, {coordSign, 0, 0});
  SetRow(p, axes.upAxis, {0, 0, upSign});
  SetRow(p, axes.frontAxis, {0, -frontSign, 0});
  return p;
}

FileAxes FbxAxes(const aiMetadata* metadata) {
  FileAxes axes;
  axes.upAxis = MetadataInt(metadata, "UpAxis", axes.upAxis);
  axes.upSign = MetadataInt(metadata, "UpAxisSign", axes.upSign);
  axes.frontAxis = MetadataInt(metadata, "FrontAxis", axes.frontAxis);
  axes.frontSign = MetadataInt(metadata, "FrontAxisSign", axes.frontSign);
  axes.coordAxis = MetadataInt(metadata, "CoordAxis", axes.coordAxis);
  axes.coordSign = MetadataInt(metadata, "CoordAxisSign", axes.coordSign);
  return axes;
}

Placement LookingFrame(const aiVector3D& position, const aiVector3D& direction, const aiVector3D& upHint) {
  Vec forward{direction.x, direction.y, direction.z};
  const double forwardLength = Length(forward);
  // A zero or non-finite direction falls back to looking along -Z.
  forward = forwardLength > 0 && std::isfinite(forwardLength) ? Scaled(forward, 1 / forwardLength) : Vec{0, 0, -1};

  Vec up{upHint.x, upHint.y, upHint.z};
  // Removes the up hint's component along forward, one Gram-Schmidt step.
  up = Minus(up, Scaled(forward, Dot(forward, up)));
  double upLength = Length(up);
  if (!(upLength > 1e-9) || !std::isfinite(upLength)) {
    // Any perpendicular will do: the axis least aligned with the direction, made perpendicular.
    Vec axis = std::fabs(forward.y) < 0.9 ? Vec{0, 1, 0} : Vec{0, 0, 1};
    up = Minus(axis, Scaled(forward, Dot(forward, axis)));
    upLength = Length(up);
  }
  up = Scaled(up, 1 / upLength);

  Placement frame;
  // Rows X = forward × up, Y = up and Z = -forward make a right-handed orthonormal frame.
  SetRow(frame, 0, Cross(forward, up));
  SetRow(frame, 1, up);
  SetRow(frame, 2, Scaled(forward, -1));
  SetRow(frame, 3, {position.x, position.y, position.z});
  return frame;
}

Placement CameraFrame(const aiCamera& camera) { return LookingFrame(camera.mPosition, camera.mLookAt, camera.mUp); }

Placement WithoutScaleOrMirror(const Placement& placement) {
  const auto& r = placement.rows;
  // Rows 2 and 1 are re-orthonormalised, and row 0 is rebuilt as up × back. This drops any scale
  // and makes a mirrored frame right-handed while keeping the direction it looks.
  Vec back{r[2][0], r[2][1], r[2][2]};
  const double backLength = Length(back);
  back = backLength > 0 && std::isfinite(backLength) ? Scaled(back, 1 / backLength) : Vec{0, 0, 1};

  Vec up{r[1][0], r[1][1], r[1][2]};
  up = Minus(up, Scaled(back, Dot(back, up)));
  double upLength = Length(up);
  if (!(upLength > 1e-9) || !std::isfinite(upLength)) {
    Vec axis = std::fabs(back.z) < 0.9 ? Vec{0, 0, 1} : Vec{0, 1, 0};
    up = Minus(axis, Scaled(back, Dot(back, axis)));
    upLength = Length(up);
  }
  up = Scaled(up, 1 / upLength);

  Placement rigid;
  SetRow(rigid, 0, Cross(up, back));
  SetRow(rigid, 1, up);
  SetRow(rigid, 2, back);
  SetRow(rigid, 3, {r[3][0], r[3][1], r[3][2]});
  return rigid;
}
