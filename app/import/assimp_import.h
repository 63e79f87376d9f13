// Opening the common 3D file formats (glTF/GLB, FBX, OBJ+MTL, 3DS, DAE, PLY, STL and the rest
// that Assimp reads) into the host stand-in, the way the host's own importers would.
#pragma once

#include <string>

class Interface;

// Builds the file's scene under host's root through the sdk builder API. False with *error set
// (Assimp's reason, naming the file) when the file cannot be read or holds no scene.
bool ImportAssimpFile(const std::string& path, Interface& host, std::string* error);
