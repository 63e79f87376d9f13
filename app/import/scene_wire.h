// The parsed scene as it crosses from the importing child process to the host: a flat stream of
// counts, names and arrays with nothing in it that the host must take on trust. The child writes
// only the parts of Assimp's scene that the host reads (node tree, meshes with positions,
// normals, first texture channel and faces, materials' properties, embedded images, cameras,
// light names, the scene's metadata); the host rebuilds the scene from it with every count and
// index bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct aiScene;
struct aiNode;

// Frees a node tree without recursion: Assimp's node destructor recurses into children and a
// deep file would run the stack out.
void DeleteNodeTree(aiNode* root);

// Deletes a scene that may hold a node tree of any depth.
struct SceneDeleter {
  void operator()(aiScene* scene) const;
};
using ScenePointer = std::unique_ptr<aiScene, SceneDeleter>;

// Receives the stream's bytes; false stops the writing.
using WireSink = std::function<bool(const void* bytes, size_t size)>;
// Fills exactly size bytes; false at the end of the stream or on failure.
using WireSource = std::function<bool(void* bytes, size_t size)>;

// Writes the scene, freeing each mesh once it is written so that the child's peak memory stays
// that of the parse. False when the sink refused bytes.
bool WriteSceneWire(aiScene& scene, const WireSink& sink);

// Writes a failure in place of a scene: the reader then returns no scene and this message.
bool WriteFailureWire(const std::string& message, const WireSink& sink);

// Reads one stream written by WriteSceneWire or WriteFailureWire. byteBudget bounds what the
// reader allocates in all (a count larger than could ever fit is refused before allocating).
// Returns the scene, or nullptr with *error set: the failure's message, or what was malformed.
ScenePointer ReadSceneWire(const WireSource& source, uint64_t byteBudget, std::string* error);
