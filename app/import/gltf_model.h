// The glTF reader's parts: gltf_document.cpp checks the container and has tinygltf parse it after
// gltf_precheck.cpp has checked the JSON,
// gltf_scene.cpp makes Assimp's scene of the parsed document (nodes, meshes and the order in
// which Assimp meets everything), gltf_materials.cpp the materials, embedded images, cameras
// and lights.
#pragma once

#include <string>
#include <vector>

#include "app/import/gltf_reader.h"

struct aiCamera;
struct aiLight;
struct aiMaterial;
struct aiTexture;
namespace tinygltf {
class Model;
}

// ---- gltf_precheck.cpp

enum class GltfPrecheck {
  Read,           // ours to read
  LeaveToAssimp,  // glTF 1.0 or Draco-compressed meshes, which only Assimp reads
  Refuse,         // damaged: *error says why
};

// The checks of the JSON text before tinygltf parses it: nesting within kGltfMaxDepth, the
// version and extensions, images' buffer views inside their buffers as declared, and the types
// of the members the readers use (as Assimp refuses a file for them).
GltfPrecheck PrecheckGltfJson(const char* text, size_t size, std::string* error);

// ---- gltf_scene.cpp

// Assimp's scene of the document; nullptr with *error set where a mesh, accessor or node is
// refused. faces, where given, receives the meshes' faces, which the meshes are then left
// without.
ScenePointer GltfScene(const tinygltf::Model& model, std::string* error, SceneFaces* faces = nullptr);

// ---- gltf_materials.cpp

// The textures a material reads, in the order Assimp's reader meets them (the core ones, then
// those of the extensions the file declares it uses): the order decides the numbers of the
// embedded images.
std::vector<int> MaterialTextures(const tinygltf::Model& model, int material);

// The image a texture shows, or -1.
int TextureImage(const tinygltf::Model& model, int texture);

// Assimp's material of a glTF material; material -1 is Assimp's default material, which the
// primitives without one use. embedded maps each image to its embedded texture number, -1 for
// an image outside the file.
aiMaterial* GltfMaterial(const tinygltf::Model& model, int material, const std::vector<int>& embedded);

// The embedded texture of an image held in the file (a buffer view or a data: URI); nullptr with
// *error set where its buffer view lies outside its buffer or it states no media type.
aiTexture* GltfEmbeddedTexture(const tinygltf::Model& model, int image, std::string* error);
// True where the image's bytes are in the file rather than beside it.
bool ImageIsEmbedded(const tinygltf::Model& model, int image);

// True where the buffer view exists and lies inside its buffer as loaded.
bool GltfViewInsideBuffer(const tinygltf::Model& model, int view);

aiCamera* GltfCamera(const tinygltf::Model& model, int camera);
// nullptr for a light of a type the extension does not define.
aiLight* GltfLight(const tinygltf::Model& model, int light);
// The light a node carries through KHR_lights_punctual, or -1; only where the file declares it
// uses the extension, as Assimp reads it.
int NodeLight(const tinygltf::Model& model, int node);
