/*
 * Vector helpers and affine matrices acting on row vectors: rows 0 to 2 hold the linear part and
 * row 3 the translation added after it.
 */
#include "sdk/geom.h"

#include <cmath>

Point3 CrossProd(Point3 a, Point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

float DotProd(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Point3 Normalize(Point3 v) {
  float length = std::sqrt(DotProd(v, v));
  // A zero vector comes back unchanged rather than divided into NaN.
  if (length == 0.0f) return v;
  return {v.x / length, v.y / length, v.z / length};
}

Point3 TransformPoint(const Matrix3& m, Point3 p) {
  const Point3* r = m.rows;
  return {p.x * r[0].x + p.y * r[1].x + p.z * r[2].x + r[3].x, p.x * r[0].y + p.y * r[1].y + p.z * r[2].y + r[3].y,
          p.x * r[0].z + p.y * r[1].z + p.z * r[2].z + r[3].z};
}

Matrix3 Inverse(const Matrix3& m) {
  const Point3 a = m.rows[0], b = m.rows[1], c = m.rows[2];
  // Rows of the inverse 3 x 3 part are the columns of the adjugate over the determinant.
  Point3 bc = CrossProd(b, c), ca = CrossProd(c, a), ab = CrossProd(a, b);
  float det = DotProd(a, bc);
  // A singular matrix yields a default-constructed Matrix3 instead of an inverse.
  if (det == 0.0f) return Matrix3{};
  float s = 1.0f / det;
  Matrix3 inv;
  inv.rows[0] = {bc.x * s, ca.x * s, ab.x * s};
  inv.rows[1] = {bc.y * s, ca.y * s, ab.y * s};
  inv.rows[2] = {bc.z * s, ca.z * s, ab.z * s};
  Point3 t = m.rows[3];
  // The inverse translation is minus t through the inverted linear part, so that
  // TransformPoint(Inverse(m), TransformPoint(m, p)) gives back p.
  inv.rows[3] = -Point3{t.x * inv.rows[0].x + t.y * inv.rows[1].x + t.z * inv.rows[2].x,
                        t.x * inv.rows[0].y + t.y * inv.rows[1].y + t.z * inv.rows[2].y,
                        t.x * inv.rows[0].z + t.y * inv.rows[1].z + t.z * inv.rows[2].z};
  return inv;
}
