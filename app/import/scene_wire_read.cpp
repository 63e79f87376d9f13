/*
 * Rebuilds an Assimp scene from the stream through a Reader that keeps the first problem and one
 * byte budget for every allocation. After a failure, further reads pull nothing and leave their
 * outputs as they were, so a reader may read several fields and test ok() once. Each count is
 * charged against the budget before its memory is allocated. The parts come in a fixed order:
 * metadata, materials, textures, meshes, cameras, lights, then the pre-order node list, then the
 * end mark. A part built halfway stays attached to the scene, so the ScenePointer's deleter frees
 * it when reading fails.
 */
#include "app/import/scene_wire.h"

#include <assimp/scene.h>

#include <cstring>
#include <limits>
#include <vector>

#include "app/import/scene_wire_format.h"

using scene_wire::kEnd;
using scene_wire::kFailure;
using scene_wire::kMagic;
using scene_wire::kMaxMessage;
using scene_wire::kScene;
using scene_wire::TextureBytes;

namespace {

class Reader {
 public:
  Reader(const WireSource& source, uint64_t budget) : source_(source), budget_(budget) {}

  // Once a problem is recorded the source is no longer called, and a zero-size read never calls
  // it.
  bool Bytes(void* bytes, size_t size) {
    if (!problem_.empty()) return false;
    if (size > 0 && !source_(bytes, size)) return Fail("the stream ends early");
    return true;
  }
  // Values are copied in the machine's own byte order; a failed read yields 0.
  uint32_t U32() {
    uint32_t value = 0;
    Bytes(&value, 4);
    return value;
  }
  uint8_t U8() {
    uint8_t value = 0;
    Bytes(&value, 1);
    return value;
  }
  float F32() {
    float value = 0;
    Bytes(&value, 4);
    return value;
  }
  // The length is refused before the string is allocated, so a corrupt length cannot request a
  // huge buffer.
  std::string Text(uint32_t maxSize) {
    const uint32_t size = U32();
    if (size > maxSize) {
      Fail("a text is too long");
      return {};
    }
    std::string text(size, '\0');
    Bytes(text.data(), size);
    return text;
  }
  void Name(aiString& name) {
    // MAXLEN - 1 leaves room for the aiString's terminator.
    const std::string text = Text(MAXLEN - 1);
    name.Set(text);
  }
  void Vector(aiVector3D& v) { Bytes(&v, sizeof v); }
  // Charges an allocation of count items of itemSize bytes against the budget first, so that a
  // count the stream could never fill is refused before anything is allocated.
  bool Charge(uint64_t count, uint64_t itemSize) {
    if (!problem_.empty()) return false;
    // Divides instead of multiplying, so nothing overflows: with a budget of 1000 and items of 12
    // bytes, a count of 84 is refused (1000 / 12 = 83), while 83 leaves 4 bytes. An item size of
    // zero charges nothing.
    if (itemSize != 0 && count > budget_ / itemSize) return Fail("a count is larger than the import may hold");
    budget_ -= count * itemSize;
    return true;
  }
  // Only the first problem is kept, so the reported cause is where the stream first went wrong;
  // always false so that callers can return it.
  bool Fail(const std::string& problem) {
    if (problem_.empty()) problem_ = problem;
    return false;
  }
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  const WireSource& source_;
  uint64_t budget_;
  std::string problem_;
};

bool ReadMetadata(Reader& in, aiMetadata*& metadata) {
  const uint32_t count = in.U32();
  // An empty block leaves the scene's metadata null. Each entry is charged for its key and entry
  // record plus a fixed extra.
  if (count == 0 || !in.Charge(count, sizeof(aiString) + sizeof(aiMetadataEntry) + 64)) return in.ok();
  metadata = aiMetadata::Alloc(count);
  // The metadata is attached to the scene before its entries are read, so a failure partway still
  // leaves it to be freed with the scene.
  for (uint32_t i = 0; i < count && in.ok(); ++i) {
    const std::string key = in.Text(MAXLEN - 1);
    switch (in.U32()) {
      case AI_BOOL:
        metadata->Set(i, key, in.U8() != 0);
        break;
      case AI_INT32:
        metadata->Set(i, key, static_cast<int32_t>(in.U32()));
        break;
      case AI_UINT64: {
        uint64_t value = 0;
        in.Bytes(&value, 8);
        metadata->Set(i, key, value);
        break;
      }
      case AI_FLOAT:
        metadata->Set(i, key, in.F32());
        break;
      case AI_DOUBLE: {
        double value = 0;
        in.Bytes(&value, 8);
        metadata->Set(i, key, value);
        break;
      }
      case AI_AISTRING: {
        aiString value;
        in.Name(value);
        metadata->Set(i, key, value);
        break;
      }
      case AI_AIVECTOR3D: {
        aiVector3D value;
        in.Vector(value);
        metadata->Set(i, key, value);
        break;
      }
      // An unknown tag ends the read because its value's size is unknown, so nothing after it
      // could be located.
      default:
        return in.Fail("unknown metadata type");
    }
  }
  return in.ok();
}

bool ReadMaterial(Reader& in, aiMaterial& material) {
  const uint32_t count = in.U32();
  // The whole count is charged before the loop. The buffer is reused for each property, and each
  // property's length is charged again byte for byte.
  if (!in.Charge(count, sizeof(aiMaterialProperty) + 8)) return false;
  std::vector<char> data;
  for (uint32_t i = 0; i < count && in.ok(); ++i) {
    const std::string key = in.Text(MAXLEN - 1);
    const uint32_t semantic = in.U32();
    const uint32_t index = in.U32();
    const uint32_t type = in.U32();
    const uint32_t length = in.U32();
    if (type < aiPTI_Float || type > aiPTI_Buffer) return in.Fail("unknown material property type");
    // Assimp asserts (aborts) on an empty property: none of its importers makes one.
    if (length == 0) return in.Fail("an empty material property");
    if (!in.Charge(length, 1)) return false;
    data.assign(length, '\0');
    if (!in.Bytes(data.data(), length)) return false;
    // Assimp reads a string property as a 32-bit length, the text and its terminator.
    if (type == aiPTI_String) {
      uint32_t textLength = 0;
      if (length >= 4) std::memcpy(&textLength, data.data(), 4);
      // For the text "abc", length is 8: four bytes holding 3, the three characters and a
      // terminator, so textLength equals length - 5. A text that an aiString could not hold is
      // refused.
      if (length < 5 || textLength != length - 5 || data.back() != '\0' || textLength >= MAXLEN) {
        return in.Fail("a malformed material text");
      }
    }
    material.AddBinaryProperty(data.data(), length, key.c_str(), semantic, index,
                               static_cast<aiPropertyTypeInfo>(type));
  }
  return in.ok();
}

bool ReadTexture(Reader& in, aiTexture& texture) {
  texture.mWidth = in.U32();
  texture.mHeight = in.U32();
  in.Bytes(texture.achFormatHint, HINTMAXTEXTURELEN);
  // Forces a terminator, whatever the stream put in the hint.
  texture.achFormatHint[HINTMAXTEXTURELEN - 1] = '\0';
  in.Name(texture.mFilename);
  // A height of 0 marks a compressed file whose width is its byte count; otherwise a 2×3 image is
  // 6 texels of 4 bytes, 24 bytes in all.
  const uint64_t bytes = TextureBytes(texture);
  // An image of zero bytes keeps pcData null.
  if (!in.ok() || bytes == 0) return in.ok();
  if (!in.Charge(bytes, 1)) return false;
  // Rounds up to whole texels because a compressed file's length need not be a multiple of the
  // texel size: 10 bytes get 3 texels.
  texture.pcData = new aiTexel[(bytes + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
  return in.Bytes(texture.pcData, bytes);
}

bool ReadVectors(Reader& in, aiVector3D*& array, uint32_t count) {
  if (!in.Charge(count, sizeof(aiVector3D))) return false;
  // The array is stored in its owner's field before it is filled, so a short read still leaves it
  // to be freed with the mesh.
  array = new aiVector3D[count];
  return in.Bytes(array, size_t{count} * sizeof(aiVector3D));
}

bool ReadMesh(Reader& in, aiMesh& mesh) {
  in.Name(mesh.mName);
  mesh.mPrimitiveTypes = in.U32();
  mesh.mMaterialIndex = in.U32();
  const uint32_t vertices = in.U32();
  if (!in.ok()) return false;
  // A mesh without vertices must also announce zero faces, and it stays empty.
  if (vertices == 0) return in.U32() == 0 && in.ok();
  mesh.mNumVertices = vertices;
  if (!ReadVectors(in, mesh.mVertices, vertices)) return false;
  // Each optional array follows a one-byte presence flag and holds one entry per vertex.
  if (in.U8() != 0 && !ReadVectors(in, mesh.mNormals, vertices)) return false;
  if (in.U8() != 0) {
    mesh.mNumUVComponents[0] = in.U32();
    // aiVector3D holds at most three components.
    if (mesh.mNumUVComponents[0] > 3) return in.Fail("a texture channel of more than three components");
    if (!ReadVectors(in, mesh.mTextureCoords[0], vertices)) return false;
  }
  const uint32_t faces = in.U32();
  // Each face is charged for its record and its count word; corners are charged 8 bytes each,
  // covering both the read buffer and the copy held by the face.
  if (!in.Charge(faces, sizeof(aiFace) + 4)) return false;
  std::vector<uint32_t> counts(faces);
  if (!in.Bytes(counts.data(), size_t{faces} * 4)) return false;
  uint64_t total = 0;
  // Summed in 64 bits, so many large counts cannot wrap before the charge refuses them.
  for (uint32_t count : counts) total += count;
  if (!in.Charge(total, 8)) return false;
  std::vector<uint32_t> corners(total);
  if (!in.Bytes(corners.data(), total * 4)) return false;
  // Faces are allocated only after every corner has arrived; a face with a count of 0 keeps no
  // indices.
  mesh.mFaces = new aiFace[faces];
  mesh.mNumFaces = faces;
  size_t next = 0;
  for (uint32_t f = 0; f < faces; ++f) {
    aiFace& face = mesh.mFaces[f];
    if (counts[f] == 0) continue;
    face.mNumIndices = counts[f];
    face.mIndices = new unsigned[counts[f]];
    std::memcpy(face.mIndices, &corners[next], size_t{counts[f]} * 4);
    next += counts[f];
  }
  return true;
}

void ReadCamera(Reader& in, aiCamera& camera) {
  in.Name(camera.mName);
  in.Vector(camera.mPosition);
  in.Vector(camera.mUp);
  in.Vector(camera.mLookAt);
  camera.mHorizontalFOV = in.F32();
  camera.mClipPlaneNear = in.F32();
  camera.mClipPlaneFar = in.F32();
  camera.mAspect = in.F32();
  camera.mOrthographicWidth = in.F32();
}

// Rebuilds the pre-order node list as a tree: the child counts must account for every node,
// exactly, or the stream is refused.
bool ReadNodes(Reader& in, aiScene& scene) {
  const uint32_t count = in.U32();
  // Zero nodes is refused because the scene needs a root.
  if (!in.ok() || count == 0) return in.Fail("a scene without a root node");
  if (!in.Charge(count, sizeof(aiNode))) return false;
  struct Open {
    aiNode* node;
    uint32_t expected;
  };
  std::vector<Open> open;  // nodes whose children are still being read, innermost last
  uint64_t promised = 0;   // children announced and not yet read
  for (uint32_t i = 0; i < count; ++i) {
    auto node = std::make_unique<aiNode>();
    in.Name(node->mName);
    in.Bytes(&node->mTransformation, sizeof node->mTransformation);
    const uint32_t meshes = in.U32();
    // Each node's mesh indices are charged at 4 bytes each before they are allocated.
    if (!in.Charge(meshes, 4)) return false;
    if (meshes > 0) {
      node->mMeshes = new unsigned[meshes];
      node->mNumMeshes = meshes;
      in.Bytes(node->mMeshes, size_t{meshes} * 4);
    }
    const uint32_t children = in.U32();
    // One check covers every read above, before the node is linked; an unlinked node is freed by
    // its unique_ptr on return.
    if (!in.ok()) return false;
    aiNode* raw = node.get();
    if (i == 0) {
      scene.mRootNode = node.release();
    } else {
      if (open.empty()) return in.Fail("a node outside the tree");
      Open& parent = open.back();
      raw->mParent = parent.node;
      // The count grows with each child attached, so the tree can be freed at any point.
      parent.node->mChildren[parent.node->mNumChildren++] = node.release();
      --promised;
      // With nodes R(2 children), A(1), B(0), C(0): A attaches to R, B attaches to A and closes A,
      // then C attaches to R and closes R.
      if (parent.node->mNumChildren == parent.expected) open.pop_back();
    }
    if (children > 0) {
      promised += children;
      // The children still owed must fit in the nodes that remain: after node i, count - 1 - i
      // nodes are left, so in a list of 4 nodes the root may promise at most 3 children.
      if (promised > count - 1 - i) return in.Fail("more child nodes than nodes");
      // Zero-filled, so slots not yet attached are null.
      raw->mChildren = new aiNode*[children]();
      open.push_back({raw, children});
    }
  }
  if (!open.empty()) return in.Fail("child nodes missing");
  return true;
}

template <class T>
bool ReadArray(Reader& in, T**& array, unsigned& size, bool (*readOne)(Reader&, T&)) {
  const uint32_t count = in.U32();
  if (!in.ok() || count == 0) return in.ok();
  // Each element is charged for the object and for its pointer slot.
  if (!in.Charge(count, sizeof(T) + sizeof(T*))) return false;
  array = new T*[count]();
  for (uint32_t i = 0; i < count; ++i) {
    array[i] = new T();
    // The count grows before the element is read, so a failed element is counted too and is freed
    // with the scene along with the elements before it.
    size = i + 1;
    if (!readOne(in, *array[i])) return false;
  }
  return true;
}

bool ReadCameraRecord(Reader& in, aiCamera& camera) {
  ReadCamera(in, camera);
  return in.ok();
}

bool ReadLight(Reader& in, aiLight& light) {
  in.Name(light.mName);
  // A type beyond Assimp's own reaches the host as one it does not know, never as an enum value
  // out of range.
  const uint32_t type = in.U32();
  light.mType = type <= aiLightSource_AREA ? static_cast<aiLightSourceType>(type) : aiLightSource_UNDEFINED;
  in.Vector(light.mPosition);
  in.Vector(light.mDirection);
  in.Vector(light.mUp);
  // Colors come diffuse, specular, then ambient, each as red, green, blue.
  for (aiColor3D* color : {&light.mColorDiffuse, &light.mColorSpecular, &light.mColorAmbient}) {
    color->r = in.F32();
    color->g = in.F32();
    color->b = in.F32();
  }
  for (float* value : {&light.mAttenuationConstant, &light.mAttenuationLinear, &light.mAttenuationQuadratic,
                       &light.mAngleInnerCone, &light.mAngleOuterCone, &light.mSize.x, &light.mSize.y})
    *value = in.F32();
  return in.ok();
}

bool ReadScene(Reader& in, aiScene& scene) {
  scene.mFlags = in.U32();
  // Short-circuits at the first part that fails; the parts already read stay on the scene for its
  // deleter.
  return ReadMetadata(in, scene.mMetaData) &&
         ReadArray<aiMaterial>(in, scene.mMaterials, scene.mNumMaterials, ReadMaterial) &&
         ReadArray<aiTexture>(in, scene.mTextures, scene.mNumTextures, ReadTexture) &&
         ReadArray<aiMesh>(in, scene.mMeshes, scene.mNumMeshes, ReadMesh) &&
         ReadArray<aiCamera>(in, scene.mCameras, scene.mNumCameras, ReadCameraRecord) &&
         ReadArray<aiLight>(in, scene.mLights, scene.mNumLights, ReadLight) && ReadNodes(in, scene);
}

}  // namespace

// Uses an explicit stack: each node's children are pushed before the node is deleted, and its
// child count is zeroed first. A null root or a null child is skipped.
void DeleteNodeTree(aiNode* root) {
  std::vector<aiNode*> stack{root};
  while (!stack.empty()) {
    aiNode* node = stack.back();
    stack.pop_back();
    if (node == nullptr) continue;
    if (node->mChildren != nullptr) stack.insert(stack.end(), node->mChildren, node->mChildren + node->mNumChildren);
    node->mNumChildren = 0;  // so that its destructor deletes no child itself
    delete node;
  }
}

void SceneDeleter::operator()(aiScene* scene) const {
  if (scene == nullptr) return;
  // The tree is freed first and then detached, so the scene's destructor finds no node tree to
  // recurse into.
  DeleteNodeTree(scene->mRootNode);
  scene->mRootNode = nullptr;
  delete scene;
}

ScenePointer ReadSceneWire(const WireSource& source, uint64_t byteBudget, std::string* error) {
  Reader in(source, byteBudget);
  char magic[sizeof kMagic] = {};
  in.Bytes(magic, sizeof magic);
  if (in.ok() && std::memcmp(magic, kMagic, sizeof magic) != 0) in.Fail("not a scene stream");
  const uint32_t kind = in.U32();
  // A failure stream reports its own message only when its end mark follows; otherwise *error gets
  // what was malformed.
  if (in.ok() && kind == kFailure) {
    std::string message = in.Text(kMaxMessage);
    if (in.U32() != kEnd && in.ok()) in.Fail("no end mark");
    if (error != nullptr) *error = in.ok() ? message : in.problem();
    return nullptr;
  }
  if (in.ok() && kind != kScene) in.Fail("not a scene stream");
  // The scene is allocated before reading so that whatever part gets read has an owner that frees
  // it on failure.
  ScenePointer scene(new aiScene());
  if (in.ok()) ReadScene(in, *scene);
  // The end mark is checked last, so a stream cut anywhere before it is refused.
  if (in.ok() && in.U32() != kEnd) in.Fail("no end mark");
  if (!in.ok()) {
    if (error != nullptr) *error = in.problem();
    return nullptr;
  }
  return scene;
}
