// The parts of opening a file through Assimp, one file each: the axes and transformations
// (assimp_axes.cpp), the geometry of one host object (assimp_meshes.cpp), materials and their
// bitmaps (assimp_materials.cpp) and the names (assimp_names.cpp). assimp_import.cpp walks the
// file's nodes with them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <assimp/matrix4x4.h>
#include <assimp/vector3.h>

#include "app/import/flat_faces.h"
#include "host/scene/viewport_framing.h"
#include "sdk/geom.h"
#include "sdk/light.h"
#include "sdk/mesh.h"

struct aiCamera;
struct aiLight;
struct aiMaterial;
struct aiMesh;
struct aiMetadata;
struct aiNode;
struct aiScene;
struct aiString;
class Interface;
class Mtl;
class StdMat;
struct ObjFlatMesh;
struct ObjGeometry;

// ---- assimp_axes.cpp

// A placement in the host's row-vector form (rows X axis, Y axis, Z axis, translation), kept in
// 64-bit floats while parents are composed so that deep hierarchies do not drift.
struct Placement {
  double rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
};

// The file's node transformation (Assimp's column-vector matrix) as a placement.
Placement PlacementFromAssimp(const aiMatrix4x4& matrix);
// local first, then parent: the world placement of a node whose parent lies at parent.
Placement Compose(const Placement& local, const Placement& parent);
Matrix3 ToMatrix3(const Placement& placement);
Point3 TransformPoint(const Placement& placement, Point3 p);
// The linear part divided by the length of its first row: removes a uniform scale.
Placement WithoutUniformScale(const Placement& placement);

// Where the file's axes lie in its own terms, as FBX states them: the axis (0 X, 1 Y, 2 Z) and
// sign of up, of front (towards the viewer of a front view) and of right.
struct FileAxes {
  int upAxis = 1, upSign = 1;
  int frontAxis = 2, frontSign = 1;
  int coordAxis = 0, coordSign = 1;
};

// The Y-up right-handed axes that Assimp gives most formats (glTF, OBJ, and DAE and 3DS after
// Assimp's own turn); the Z-up axes of the host.
constexpr FileAxes kYUpAxes{};
constexpr FileAxes kZUpAxes{2, 1, 1, -1, 0, 1};

// The rotation (a reflection for left-handed axes) that takes the file's axes to the host's:
// right to +X, up to +Z, front to -Y. Axes that are not a permutation give the identity.
Placement HostAxesFrom(const FileAxes& axes);
// FBX's own axis settings from the scene's metadata ("UpAxis", "UpAxisSign", ...); Y-up where
// they are missing.
FileAxes FbxAxes(const aiMetadata* metadata);

// A frame at position looking along direction: rows right, up, back (the host's cameras and
// lights look along their own -Z) and the position. A degenerate direction looks along -Z, a
// degenerate up takes any perpendicular.
Placement LookingFrame(const aiVector3D& position, const aiVector3D& direction, const aiVector3D& up);
// Where an Assimp camera sits and looks in its node.
Placement CameraFrame(const aiCamera& camera);
// A camera's world placement as the host keeps one: the same eye, direction and up, but rows of
// length 1 and right-handed whatever scale or mirror its parents carry (a mirrored camera would
// render its picture mirrored). The right is made from up and back; a degenerate back looks
// along -Z, a degenerate up takes any perpendicular.
Placement WithoutScaleOrMirror(const Placement& placement);

// ---- assimp_lights.cpp

// How one format states its lights' strength and fall-off.
enum class LightUnits {
  // Colour times intensity, falling off as the file's attenuation declares (Collada, FBX, and
  // most others).
  Declared,
  // glTF: candela for point and spot lights, lux for directional ones, inverse-square fall-off
  // in metres; spot cones given as half angles.
  Gltf,
  // Blender: watts for point, spot and area lights, irradiance for suns, inverse-square
  // fall-off in metres; Assimp states no attenuation for it.
  Blender,
};

// The host light of an Assimp light of a point, spot, directional or area kind; false for the
// kinds that are not a light of their own (ambient, undefined).
bool HostLightState(const aiLight& light, LightUnits units, LightState* state);
// Where the light sits and shines in its node: the host light shines along its own -Z.
Placement LightFrame(const aiLight& light);
// The ambient colour an ambient light adds to the environment.
Color AmbientColor(const aiLight& light);

// ---- assimp_names.cpp

// Assimp's names are UTF-8; older formats store the maker's code page, which is read as Latin-1
// rather than lost.
std::wstring NameText(const aiString& name);
std::wstring NameText(const std::string& bytes);

// ---- assimp_meshes.cpp

// One of the meshes that a node lists, with the material ID its faces carry. lastUse: no later
// object is built from the mesh, so its positions and texture coordinates are freed as soon as
// the host mesh holds them (the file's vertices and the host's would otherwise peak together).
// flatFaces, where set, are the mesh's faces in place of its own (flat_faces.h).
struct MeshPart {
  aiMesh* mesh = nullptr;
  uint16_t materialId = 0;
  bool lastUse = false;
  const std::vector<FlatFace>* flatFaces = nullptr;
};


// The host mesh of one object made of parts: one vertex per distinct position (positions that
// compare equal are joined across parts; a NaN joins nothing), one face per valid triangle
// (points, lines and faces with an index out of range are left out), the first texture channel
// as texture vertices and faces (each part's distinct values once; a part without it maps to
// (0, 0, 0)), and the file's normals as
// specified normals per face corner. Without any normals every face is in smoothing group 1 so
// that the host smooths them; when only some parts have normals, the others get smooth normals
// of their own (the normalised sum of their unit face normals around each position).
// bounds receives the box of the vertices.
Mesh BuildObjectMesh(const std::vector<MeshPart>& parts, WorldBox& bounds);

// One mesh of the OBJ reader's geometry (obj_reader.h) as a part: the same host mesh as from the
// Assimp mesh that the reader would have made of it, read from the file's arrays through the
// mesh's corners. lastUse frees the corners once the host mesh holds what they name.
struct ObjMeshPart {
  const ObjGeometry* geometry = nullptr;
  ObjFlatMesh* mesh = nullptr;
  uint16_t materialId = 0;
  bool lastUse = false;
};
Mesh BuildObjectMesh(const std::vector<ObjMeshPart>& parts, WorldBox& bounds);

// ---- assimp_materials.cpp

// The host materials made from one file: each Assimp material becomes one Standard material,
// made when first used and shared by every node that uses it; each distinct list of materials on
// one node becomes one multi/sub-object material.
struct MaterialLibrary {
  const aiScene* scene = nullptr;
  Interface* host = nullptr;
  std::wstring sceneFolder;       // ends in a separator; relative texture paths start here
  std::wstring embeddedFileStem;  // temporary folder and the scene file's name, for embedded images
  std::vector<StdMat*> standard;  // by Assimp material index; nullptr until made
  std::map<std::vector<unsigned>, Mtl*> multi;
  std::map<int, std::wstring> embeddedFiles;  // by embedded texture index: the file written
};

MaterialLibrary NewMaterialLibrary(const aiScene* scene, Interface& host, const std::wstring& scenePath);

// The material of a node whose meshes use these Assimp materials, in order of first use: the
// Standard material of the only one, or a multi/sub-object material with one slot per material.
// nullptr for an empty list or an index the file does not have.
Mtl* MaterialForNode(MaterialLibrary& library, const std::vector<unsigned>& materials);

// The file an Assimp texture path names: an embedded image is written to the temporary folder
// (once per image) and that file is named; a relative path is taken from the scene's folder,
// with '\' read as a folder separator since files keep the paths of the machine they came from;
// an absolute Windows path (a drive letter, \\server) is kept as given. Where the file is not,
// the host finds it by its name (sdk/asset_paths.h).
std::wstring TextureFilePath(MaterialLibrary& library, const aiString& path);

// The embedded image's file in the temporary folder, written on first use: compressed images
// (PNG, JPEG, ...) as they are stored, raw texels as PNG. Empty for an index the file does not
// have; the path of a file that could not be written is still returned (the export then goes on
// without it).
std::wstring EmbeddedTextureFile(MaterialLibrary& library, int textureIndex);
