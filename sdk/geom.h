// Host geometry types: points, colours, 3 x 4 transformations, all in 32-bit floats.
#pragma once

struct Point3 {
  float x = 0, y = 0, z = 0;
};

inline Point3 operator-(Point3 a) { return {-a.x, -a.y, -a.z}; }
inline Point3 operator-(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3 operator+(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline bool operator==(Point3 a, Point3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
Point3 CrossProd(Point3 a, Point3 b);
float DotProd(Point3 a, Point3 b);
// Scaled to length 1; the zero vector stays zero.
Point3 Normalize(Point3 v);

struct Point2 {
  float x = 0, y = 0;
};

struct Color {
  float r = 0, g = 0, b = 0;
};

// Row-vector convention: a point p maps to p.x * row 0 + p.y * row 1 + p.z * row 2 + row 3.
struct Matrix3 {
  Point3 rows[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

  Point3 GetRow(int i) const { return rows[i]; }
  void SetRow(int i, Point3 p) { rows[i] = p; }
};

Point3 TransformPoint(const Matrix3& m, Point3 p);
// The inverse transformation; a singular matrix gives the identity.
Matrix3 Inverse(const Matrix3& m);
