// Reading glTF 2.0 files (".gltf" with its buffers, and the binary ".glb") in this process, into
// the same scene that Assimp's glTF reader makes of them, so that the host builds what it built
// from Assimp's parse: node names and mesh names as Assimp gives them ("nodes[N]", "meshes[N]",
// "-P" after a primitive's number), one mesh per primitive with every vertex of its accessors,
// strips and fans cut into triangles in Assimp's order, points and lines kept as such, materials
// with Assimp's properties (base colour and its alpha as the opacity, the alpha mode, the base
// colour texture as the diffuse one, its KHR_texture_transform), a default material last,
// embedded images as Assimp's embedded textures ("*N"), cameras and KHR_lights_punctual lights
// named after their node.
// The reader takes nothing on trust: every accessor is checked against its buffer view and
// buffer before one byte is read, index types and counts are checked, a face naming a vertex its
// primitive does not have is left out (as Assimp leaves it out) and a mesh left without faces
// refuses the file, node cycles and trees deeper than kGltfMaxDepth are refused, and a binary
// container cut short is refused. Buffers outside the file come only from the file's own folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/import/flat_faces.h"
#include "app/import/scene_wire.h"

// Nesting of nodes, and of the JSON text itself, beyond which a file is refused: no tool writes
// deeper trees, and every level costs stack in the JSON library.
constexpr int kGltfMaxDepth = 256;
// Assimp's bound on one mesh's vertices and faces.
constexpr uint64_t kGltfMaxVertices = 0x7fffffff;

// Reads an external buffer by the name the file gives it (already percent-decoded); false where
// it cannot be read or is not allowed.
using GltfFileSource = std::function<bool(const std::string& name, std::vector<unsigned char>* bytes)>;

// The scene of a glTF text or GLB container in memory (told apart by the GLB magic); external
// buffers come from files (which may be empty: every external buffer is then missing). nullptr
// with *error set to one line when the file is refused. leftToAssimp (where given) is set, with
// nullptr returned, for a file this reader leaves to Assimp: glTF 1.0, or meshes compressed with
// Draco. faces, where given, receives the meshes' faces (by mesh index), which the meshes are
// then left without: what the host builds its meshes from, without an allocation per face.
ScenePointer ParseGltf(const unsigned char* bytes, size_t size, const GltfFileSource& files, std::string* error,
                       bool* leftToAssimp = nullptr, SceneFaces* faces = nullptr);

// The scene of the file at path. Its external buffers are read from the file's folder and from
// nowhere else: a name that is absolute, climbs out with "..", carries a scheme other than
// "data:" or leads through a link out of the folder is refused.
ScenePointer ReadGltfFile(const std::string& path, std::string* error, bool* leftToAssimp = nullptr,
                          SceneFaces* faces = nullptr);

// True where name, relative to a file's folder, stays inside it: not absolute, no drive or
// scheme, no ".." part.
bool GltfNameStaysInFolder(const std::string& name);
