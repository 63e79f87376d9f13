/*
 * Serializes an imported Assimp scene, or a failure message, into a flat binary stream that is
 * handed to a WireSink in chunks. A Writer buffers bytes up to 64 KiB and passes larger pieces
 * straight to the sink. After the first sink failure every later write does nothing, so only the
 * final Flush result needs checking. WriteSceneWire emits magic, kind tag, flags and metadata,
 * then materials, textures, meshes, cameras, lights and the node tree, each section a count
 * followed by that many records, and ends with kEnd. Numbers are copied from memory as they are,
 * in the host's byte order.
 */
#include "app/import/scene_wire.h"

#include <assimp/scene.h>

#include <cstring>
#include <vector>

#include "app/import/scene_wire_format.h"

using scene_wire::kEnd;
using scene_wire::kFailure;
using scene_wire::kMagic;
using scene_wire::kMaxMessage;
using scene_wire::kScene;
using scene_wire::TextureBytes;

namespace {

// Accumulates output and forwards it to the sink; ok_ turns false at the first failed sink call,
// and from then on all writes and flushes do nothing.
class Writer {
 public:
  explicit Writer(const WireSink& sink) : sink_(sink) { buffer_.reserve(kBufferSize); }

  void Bytes(const void* bytes, size_t size) {
    if (!ok_ || size == 0) return;
    // A piece that would overflow the buffer first flushes what is queued, so bytes reach the sink
    // in the order they were written.
    if (buffer_.size() + size > kBufferSize) Flush();
    // Pieces of 64 KiB or more skip the buffer and go to the sink in one call; a 200000-byte
    // vertex array, for example, is one sink call made after the queued bytes are flushed.
    if (size >= kBufferSize) {
      ok_ = ok_ && sink_(bytes, size);
      return;
    }
    const char* from = static_cast<const char*>(bytes);
    buffer_.insert(buffer_.end(), from, from + size);
  }
  void U8(uint8_t value) { Bytes(&value, 1); }
  void U32(uint32_t value) { Bytes(&value, 4); }
  void F32(float value) { Bytes(&value, 4); }
  void Text(const char* text, size_t size) {
    U32(static_cast<uint32_t>(size));
    Bytes(text, size);
  }
  void Name(const aiString& name) { Text(name.data, name.length); }
  void Vector(const aiVector3D& v) { Bytes(&v, sizeof v); }
  // Returns whether every sink call so far succeeded; the buffer is emptied even after a failure.
  bool Flush() {
    if (ok_ && !buffer_.empty()) ok_ = sink_(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr size_t kBufferSize = 1 << 16;
  const WireSink& sink_;
  std::vector<char> buffer_;
  bool ok_ = true;
};

// Only metadata types from AI_BOOL through AI_AIVECTOR3D in the enum are written; any other type
// is dropped from both the count and the records.
bool IsWrittenMetadata(aiMetadataType type) { return type >= AI_BOOL && type <= AI_AIVECTOR3D; }

// Each record is the key, the type as 32 bits, then the value: 1 byte for a bool, 4 for int32 or
// float, 8 for uint64 or double, length-prefixed text, or a raw vector.
void WriteMetadata(Writer& out, const aiMetadata* metadata) {
  uint32_t count = 0;
  const unsigned size =
      metadata != nullptr && metadata->mKeys != nullptr && metadata->mValues != nullptr ? metadata->mNumProperties : 0;
  // The count uses the same filter as the write loop below, so the number announced equals the
  // number of records that follow; an entry with null data is skipped in both.
  for (unsigned i = 0; i < size; ++i)
    count += IsWrittenMetadata(metadata->mValues[i].mType) && metadata->mValues[i].mData;
  out.U32(count);
  for (unsigned i = 0; i < size; ++i) {
    const aiMetadataEntry& entry = metadata->mValues[i];
    if (!IsWrittenMetadata(entry.mType) || entry.mData == nullptr) continue;
    out.Name(metadata->mKeys[i]);
    out.U32(entry.mType);
    switch (entry.mType) {
      case AI_BOOL:
        out.U8(*static_cast<const bool*>(entry.mData) ? 1 : 0);
        break;
      case AI_INT32:
      case AI_FLOAT:
        out.Bytes(entry.mData, 4);
        break;
      case AI_UINT64:
      case AI_DOUBLE:
        out.Bytes(entry.mData, 8);
        break;
      case AI_AISTRING:
        out.Name(*static_cast<const aiString*>(entry.mData));
        break;
      case AI_AIVECTOR3D:
        out.Vector(*static_cast<const aiVector3D*>(entry.mData));
        break;
      default:
        break;
    }
  }
}

// Properties without data, or with zero length, are left out of both the count and the records.
bool IsWrittenProperty(const aiMaterialProperty* property) {
  return property != nullptr && property->mData != nullptr && property->mDataLength > 0;
}

// Each property is written as key, semantic, index, type, byte length and raw data; a null
// material gives a count of 0.
void WriteMaterial(Writer& out, const aiMaterial* material) {
  const unsigned size = material != nullptr && material->mProperties != nullptr ? material->mNumProperties : 0;
  uint32_t count = 0;
  for (unsigned i = 0; i < size; ++i) count += IsWrittenProperty(material->mProperties[i]);
  out.U32(count);
  for (unsigned i = 0; i < size; ++i) {
    const aiMaterialProperty* property = material->mProperties[i];
    if (!IsWrittenProperty(property)) continue;
    out.Name(property->mKey);
    out.U32(property->mSemantic);
    out.U32(property->mIndex);
    out.U32(static_cast<uint32_t>(property->mType));
    out.U32(property->mDataLength);
    out.Bytes(property->mData, property->mDataLength);
  }
}

void WriteTexture(Writer& out, const aiTexture* texture) {
  // A missing texture, or one without pixel data, still gets a record: zero size, zeroed hint,
  // empty name and no data bytes. This keeps the texture count and indices aligned.
  const bool present = texture != nullptr && texture->pcData != nullptr;
  out.U32(present ? texture->mWidth : 0);
  out.U32(present ? texture->mHeight : 0);
  // The whole fixed-size hint array is written, so on the wire it always takes HINTMAXTEXTURELEN
  // bytes, whatever text it holds.
  char hint[HINTMAXTEXTURELEN] = {};
  if (present) std::memcpy(hint, texture->achFormatHint, sizeof hint);
  out.Bytes(hint, sizeof hint);
  out.Name(present ? texture->mFilename : aiString());
  if (present) out.Bytes(texture->pcData, TextureBytes(*texture));
}

void WriteMesh(Writer& out, const aiMesh* mesh) {
  // A mesh with no vertex array, or with faces but no face array, is written as an empty name,
  // zero counts and a zero face count, so it still holds its index position.
  const bool present =
      mesh != nullptr && mesh->mVertices != nullptr && (mesh->mFaces != nullptr || mesh->mNumFaces == 0);
  out.Name(present ? mesh->mName : aiString());
  out.U32(present ? mesh->mPrimitiveTypes : 0);
  out.U32(present ? mesh->mMaterialIndex : 0);
  const uint32_t vertices = present ? mesh->mNumVertices : 0;
  out.U32(vertices);
  if (vertices == 0) {
    out.U32(0);
    return;
  }
  // Positions, normals and the first UV channel each take vertices × 12 bytes; the one-byte flag
  // before normals and before UVs tells the reader whether that array follows.
  out.Bytes(mesh->mVertices, vertices * sizeof(aiVector3D));
  out.U8(mesh->mNormals != nullptr);
  if (mesh->mNormals != nullptr) out.Bytes(mesh->mNormals, vertices * sizeof(aiVector3D));
  out.U8(mesh->mTextureCoords[0] != nullptr);
  if (mesh->mTextureCoords[0] != nullptr) {
    out.U32(mesh->mNumUVComponents[0]);
    out.Bytes(mesh->mTextureCoords[0], vertices * sizeof(aiVector3D));
  }
  // Corner counts first, then every corner: two bulk arrays rather than a record per face.
  out.U32(mesh->mNumFaces);
  // Example: faces of 3 and 4 corners give counts {3, 4} and total 7, and corners holds all seven
  // indices in face order; a face with null indices counts 0 and adds nothing.
  std::vector<uint32_t> counts(mesh->mNumFaces);
  size_t total = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    const aiFace& face = mesh->mFaces[f];
    counts[f] = face.mIndices != nullptr ? face.mNumIndices : 0;
    total += counts[f];
  }
  std::vector<uint32_t> corners(total);
  size_t next = 0;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    if (counts[f] == 0) continue;
    // Widening to size_t before multiplying keeps the byte count out of 32-bit arithmetic.
    std::memcpy(&corners[next], mesh->mFaces[f].mIndices, size_t{counts[f]} * 4);
    next += counts[f];
  }
  out.Bytes(counts.data(), counts.size() * 4);
  out.Bytes(corners.data(), corners.size() * 4);
}

void WriteCamera(Writer& out, const aiCamera* camera) {
  // A null camera is written as a default-constructed one, so the camera count still matches the
  // records.
  const aiCamera none;
  const aiCamera& c = camera != nullptr ? *camera : none;
  out.Name(c.mName);
  out.Vector(c.mPosition);
  out.Vector(c.mUp);
  out.Vector(c.mLookAt);
  for (float value : {c.mHorizontalFOV, c.mClipPlaneNear, c.mClipPlaneFar, c.mAspect, c.mOrthographicWidth})
    out.F32(value);
}

void WriteLight(Writer& out, const aiLight* light) {
  // A null light is written with default values, in the same way as cameras.
  const aiLight none;
  const aiLight& l = light != nullptr ? *light : none;
  out.Name(l.mName);
  out.U32(l.mType);
  out.Vector(l.mPosition);
  out.Vector(l.mDirection);
  out.Vector(l.mUp);
  // Nine floats: r, g and b for diffuse, then specular, then ambient.
  for (const aiColor3D& color : {l.mColorDiffuse, l.mColorSpecular, l.mColorAmbient}) {
    for (float value : {color.r, color.g, color.b}) out.F32(value);
  }
  for (float value : {l.mAttenuationConstant, l.mAttenuationLinear, l.mAttenuationQuadratic, l.mAngleInnerCone,
                      l.mAngleOuterCone, l.mSize.x, l.mSize.y})
    out.F32(value);
}

// Nodes in pre-order, each with its child count, without recursion.
void WriteNodes(Writer& out, const aiNode* root) {
  uint32_t count = 0;
  // Children are pushed last to first so the first child is popped next; for a root with children
  // A and B the order is root, A, A's subtree, then B.
  std::vector<const aiNode*> stack{root};
  std::vector<const aiNode*> order;
  while (!stack.empty()) {
    const aiNode* node = stack.back();
    stack.pop_back();
    order.push_back(node);
    ++count;
    const unsigned children = node->mChildren != nullptr ? node->mNumChildren : 0;
    for (unsigned i = children; i-- > 0;) {
      // A missing child is left out here and in its parent's count alike.
      if (node->mChildren[i] != nullptr) stack.push_back(node->mChildren[i]);
    }
  }
  // Each record ends with its non-null child count, which together with the pre-order sequence
  // lets a reader rebuild the tree.
  out.U32(count);
  for (const aiNode* node : order) {
    out.Name(node->mName);
    out.Bytes(&node->mTransformation, sizeof node->mTransformation);
    const unsigned meshes = node->mMeshes != nullptr ? node->mNumMeshes : 0;
    out.U32(meshes);
    // Mesh indices are written as raw 32-bit values, meshes × 4 bytes; with a null array the count
    // is 0 and nothing is written.
    out.Bytes(node->mMeshes, meshes * 4);
    uint32_t children = 0;
    for (unsigned i = 0; node->mChildren != nullptr && i < node->mNumChildren; ++i)
      children += node->mChildren[i] != nullptr;
    out.U32(children);
  }
}

}  // namespace

// The scene is taken by non-const reference because each mesh is deleted and its slot nulled right
// after being written; the scene's meshes cannot be used after this call.
bool WriteSceneWire(aiScene& scene, const WireSink& sink) {
  Writer out(sink);
  out.Bytes(kMagic, sizeof kMagic);
  out.U32(kScene);
  out.U32(scene.mFlags);
  WriteMetadata(out, scene.mMetaData);
  const unsigned materials = scene.mMaterials != nullptr ? scene.mNumMaterials : 0;
  out.U32(materials);
  for (unsigned i = 0; i < materials; ++i) WriteMaterial(out, scene.mMaterials[i]);
  const unsigned textures = scene.mTextures != nullptr ? scene.mNumTextures : 0;
  out.U32(textures);
  for (unsigned i = 0; i < textures; ++i) WriteTexture(out, scene.mTextures[i]);
  const unsigned meshes = scene.mMeshes != nullptr ? scene.mNumMeshes : 0;
  out.U32(meshes);
  for (unsigned i = 0; i < meshes; ++i) {
    WriteMesh(out, scene.mMeshes[i]);
    delete scene.mMeshes[i];
    scene.mMeshes[i] = nullptr;
  }
  const unsigned cameras = scene.mCameras != nullptr ? scene.mNumCameras : 0;
  out.U32(cameras);
  for (unsigned i = 0; i < cameras; ++i) WriteCamera(out, scene.mCameras[i]);
  const unsigned lights = scene.mLights != nullptr ? scene.mNumLights : 0;
  out.U32(lights);
  for (unsigned i = 0; i < lights; ++i) WriteLight(out, scene.mLights[i]);
  // A scene without a root node gets a node count of 0.
  if (scene.mRootNode != nullptr) {
    WriteNodes(out, scene.mRootNode);
  } else {
    out.U32(0);
  }
  out.U32(kEnd);
  return out.Flush();
}

// Writes the failure stream: magic, kFailure, the message cut to at most kMaxMessage bytes as
// length-prefixed text, then kEnd.
bool WriteFailureWire(const std::string& message, const WireSink& sink) {
  Writer out(sink);
  out.Bytes(kMagic, sizeof kMagic);
  out.U32(kFailure);
  const std::string line = message.substr(0, kMaxMessage);
  out.Text(line.data(), line.size());
  out.U32(kEnd);
  return out.Flush();
}
