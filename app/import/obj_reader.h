// Reading OBJ files (with their MTL material libraries) in this process, into the same scene that
// Assimp's OBJ reader and its triangulation make of them, so that the host builds what it built
// from Assimp's parse: one node per object or group under a root named after the file, one mesh
// per run of faces with one material (named after the object, or after the material where a
// "usemtl" started it), one vertex per face corner, polygons cut into triangles, points and
// line segments kept as such, "DefaultMaterial" first among the materials.
// The reader takes nothing on trust: every index is checked against what the file has declared
// before it, counts are bounded (kObjMaxCorners) before anything is allocated for them, and a
// face that names a vertex the file does not have refuses the file, as a file cut short does. A
// file too large for the machine's memory is refused too, not left to end the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/import/scene_wire.h"

// Assimp's own bound on one mesh's vertices, which its OBJ reader refuses beyond.
constexpr uint64_t kObjMaxCorners = 0x7fffffff;

// The geometry of a scene's meshes, held apart from it (obj_model.h).
struct ObjGeometry;
struct ObjGeometryDeleter {
  void operator()(ObjGeometry* geometry) const;
};
using ObjGeometryPointer = std::unique_ptr<ObjGeometry, ObjGeometryDeleter>;

// A scene whose meshes carry their name, material and primitive types but no vertices or faces,
// and their geometry by mesh index: what the host builds its meshes from, at a fraction of the
// memory of Assimp's arrays (a vertex per face corner, an allocation per face).
struct ObjSceneApart {
  ScenePointer scene;
  ObjGeometryPointer geometry;
};

// Reads a material library named by "mtllib" into text; false where it cannot be read.
using MtlSource = std::function<bool(const std::string& name, std::string* text)>;

struct ObjReadOptions {
  // Pieces of the text read side by side, cut at line ends; 0 for one per core (at most 8). The
  // scene does not depend on it.
  unsigned pieces = 0;
  // Bytes read from a file per piece at a time. A piece holds its statements and corners until
  // they join the model, some five times its text: larger blocks add to the reader's peak what
  // they save in rounds.
  size_t blockBytes = size_t{2} << 20;
};

// The scene of the OBJ text; fileName names the root node as Assimp names it (the file's name
// with its extension). Material libraries come from mtl. nullptr with *error set to one line
// (the line number and the fault) when the text is refused.
ScenePointer ParseObjText(const char* text, size_t size, const std::string& fileName, const MtlSource& mtl,
                          std::string* error, const ObjReadOptions& options = {});

// Fills up to size bytes of buffer from the text: the count filled, 0 at its end, -1 on failure.
using ObjBlockSource = std::function<long(char* buffer, size_t size)>;

// The same as ParseObjText, of a text read block by block: the whole text is never held.
ScenePointer ParseObjBlocks(const ObjBlockSource& source, const std::string& fileName, const MtlSource& mtl,
                            std::string* error, const ObjReadOptions& options = {});

// The scene of the OBJ file at path, its material libraries read from the file's folder (a
// library that is missing is looked for as the file's own name with ".mtl", then left out, as
// Assimp does). nullptr with *error set when the file cannot be read or is refused.
ScenePointer ReadObjFile(const std::string& path, std::string* error);
// The same, the geometry apart (a scene of nullptr where it is refused).
ObjSceneApart ReadObjFileApart(const std::string& path, std::string* error);

// The same as ParseObjBlocks, the geometry apart.
ObjSceneApart ParseObjBlocksApart(const ObjBlockSource& source, const std::string& fileName, const MtlSource& mtl,
                                  std::string* error, const ObjReadOptions& options = {});
