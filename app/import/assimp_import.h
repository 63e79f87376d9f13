// Opening the common 3D file formats (glTF/GLB, FBX, OBJ+MTL, 3DS, DAE, PLY, STL and the rest
// that Assimp reads) into the host stand-in, the way the host's own importers would.
#pragma once

#include <string>

#include "app/import/isolated_parse.h"

class Interface;

struct ImportOptions {
  // False parses in this process: only for measuring what the isolation costs.
  bool isolated = true;
  // False sends OBJ and glTF files to Assimp as well: only for comparing the readers.
  bool ownReaders = true;
  ParseLimits limits = ParseLimitsFromEnvironment();
};

// Builds the file's scene under host's root through the sdk builder API:
// - one node per file node, named as in the file, its placement the file's local transformation
//   composed with its parents'; the file's up axis turned to the host's Z up by one rotation at
//   the top (Y-up formats, FBX by its own axis settings, STL and PLY taken as Z-up already);
//   units as the file has them;
// - one geometry object per distinct list of meshes on a node, shared by the nodes that list the
//   same meshes; Standard materials, or a multi/sub-object material for a node whose meshes use
//   several; bitmap textures for the diffuse and opacity maps, embedded images written once into
//   the temporary folder;
// - camera nodes looking along their own -Z, placed without scale or mirror, with the file's
//   horizontal field of view (a glTF camera without aspect ratio keeps its vertical one over the
//   host's render size); light nodes, and helper nodes for empty ones.
// Sets the host's current scene file name and path and its active viewport (the first camera's
// view, else a perspective view framing the whole scene: host/scene/viewport_framing.h), frees Assimp's
// copy of the scene before returning, and prints "imported NAME in S s" on standard error.
// OBJ files are read by the reader of obj_reader.h, glTF 2.0 files (".gltf", ".glb") by that of
// gltf_reader.h, in this process; each makes the scene that Assimp's parse makes of them. For the
// other formats (and glTF 1.0), Assimp parses the file in a child process (isolated_parse.h): a damaged file that crashes,
// aborts or hangs the parser, or needs more than the limits, ends as an error, never in the host.
// False with *error set (one line naming the file: Assimp's reason or what happened to the
// parse) when the file cannot be read; the host is then left as it was and nothing is written. A
// file of cameras or lights only opens as a scene without geometry.
bool ImportAssimpFile(const std::string& path, Interface& host, std::string* error, const ImportOptions& options = {});
