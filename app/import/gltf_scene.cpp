// Assimp's scene of a parsed glTF document. Assimp's reader meets the document's parts as it
// walks the scene's nodes (a node's children before its mesh, a mesh's materials, their textures
// and images, then the node's camera and light) and numbers meshes, materials, embedded images,
// cameras and lights in that order; the walk here keeps that order so that the same numbers
// come out (embedded images are named after theirs in the host's temporary folder).
#include <tiny_gltf.h>

#include <assimp/camera.h>
#include <assimp/light.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/import/gltf_model.h"

namespace {

// A tree of shared nodes is copied for each parent that lists it, as Assimp copies it: bounded
// so that a few nodes listing each other twice cannot ask for billions.
constexpr size_t kMaxSceneNodes = size_t{1} << 20;

// glTF's componentType codes, as accessors state them.
enum Component { kByte = 5120, kUnsignedByte = 5121, kShort = 5122, kUnsignedShort = 5123, kUnsignedInt = 5125, kFloat = 5126 };
// glTF's primitive.mode codes.
enum Mode { kPoints = 0, kLines = 1, kLineLoop = 2, kLineStrip = 3, kTriangles = 4, kTriangleStrip = 5, kTriangleFan = 6 };

// An accessor's elements, every one of them inside its buffer view.
struct Elements {
  // Points at the accessor's first element within the loaded buffer's bytes.
  const unsigned char* data = nullptr;
  size_t count = 0;
  // The distance in bytes from one element to the next: the view's byteStride, or the element size
  // where the view is tightly packed.
  size_t stride = 0;
  int componentType = kFloat;
  int components = 1;
  bool normalized = false;
};

// Bytes per component. An unknown type gives 0, which ElementsOf refuses.
size_t ComponentSize(int type) {
  switch (type) {
    case kByte:
    case kUnsignedByte:
      return 1;
    case kShort:
    case kUnsignedShort:
      return 2;
    case kUnsignedInt:
    case kFloat:
      return 4;
    default:
      return 0;
  }
}

int ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
      return 4;
    default:
      return 0;  // matrices hold no vertex data
  }
}

// Checks, in order, the accessor index, its buffer view, its types, its count, its stride, the
// view against its buffer, and the last element against the view. Only then does it fill *out, so
// every element at out->data + i * stride with i below count is readable.
bool ElementsOf(const tinygltf::Model& model, int index, Elements* out, std::string* error) {
  const std::string name = "accessor " + std::to_string(index);
  if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) {
    *error = "a primitive names " + name + " of " + std::to_string(model.accessors.size());
    return false;
  }
  const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
  if (accessor.bufferView < 0 || static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) {
    *error = name + " has no buffer view";
    return false;
  }
  const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
  const size_t componentSize = ComponentSize(accessor.componentType);
  const int components = ComponentCount(accessor.type);
  if (componentSize == 0 || components == 0) {
    *error = name + " is of a type no vertex data has";
    return false;
  }
  // Bounds count before any product is formed from it, and matches the limit of one Assimp mesh.
  if (accessor.count > kGltfMaxVertices) {
    *error = name + " counts more elements than Assimp holds";
    return false;
  }
  const size_t elementSize = componentSize * static_cast<size_t>(components);
  // A byteStride of 0 means the elements lie back to back.
  const size_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
  if (stride < elementSize) {
    *error = name + " has elements larger than its buffer view's stride";
    return false;
  }
  if (!GltfViewInsideBuffer(model, accessor.bufferView)) {
    *error = "buffer view " + std::to_string(accessor.bufferView) + " lies outside its buffer";
    return false;
  }
  const size_t available = view.byteLength;
  const size_t offset = accessor.byteOffset;
  // Written without multiplying count by stride, so that no product can overflow. With available
  // 100, offset 4, elementSize 12 and stride 16, (100 - 4 - 12) / 16 is 5. Six elements fit (the
  // last ends at 4 + 5*16 + 12 = 96), but a count of 7 is refused.
  const bool inside =
      offset <= available && (accessor.count == 0 || (available - offset >= elementSize &&
                                                       (accessor.count - 1) <= (available - offset - elementSize) / stride));
  if (!inside) {
    *error = name + " reaches past the end of its buffer view";
    return false;
  }
  // GltfViewInsideBuffer has returned true, which by its contract means the view's buffer exists
  // and holds the view's bytes.
  const tinygltf::Buffer& buffer = model.buffers[static_cast<size_t>(view.buffer)];
  out->data = buffer.data.data() + view.byteOffset + offset;
  out->count = accessor.count;
  out->stride = stride;
  out->componentType = accessor.componentType;
  out->components = components;
  out->normalized = accessor.normalized;
  return true;
}

// One component as a float: normalised integers to [0, 1] or [-1, 1] as glTF defines them,
// other integers as their value (quantised meshes).
float ComponentAt(const Elements& e, size_t element, int component) {
  // element is below e.count and component below e.components, so p lies inside what ElementsOf
  // checked.
  const unsigned char* p = e.data + element * e.stride + static_cast<size_t>(component) * ComponentSize(e.componentType);
  switch (e.componentType) {
    case kFloat: {
      float value;
      std::memcpy(&value, p, 4);
      return value;
    }
    case kUnsignedByte:
      // 255 gives 1.0, and 128 gives about 0.502.
      return e.normalized ? p[0] / 255.0f : p[0];
    case kByte: {
      const auto value = static_cast<int8_t>(p[0]);
      // The signed range has one more negative value than positive, so -128 / 127 would be about
      // -1.008. It is clamped to -1.
      return e.normalized ? std::max(value / 127.0f, -1.0f) : value;
    }
    case kUnsignedShort: {
      uint16_t value;
      std::memcpy(&value, p, 2);
      return e.normalized ? value / 65535.0f : value;
    }
    case kShort: {
      int16_t value;
      std::memcpy(&value, p, 2);
      return e.normalized ? std::max(value / 32767.0f, -1.0f) : value;
    }
    default: {
      uint32_t value;
      std::memcpy(&value, p, 4);
      // Divided as a double so that 4294967295 maps to exactly 1 before the narrowing to float.
      return e.normalized ? static_cast<float>(value / 4294967295.0) : static_cast<float>(value);
    }
  }
}

aiVector3D* VectorsOf(const Elements& e) {
  // The caller takes ownership of the array, and PrimitiveMesh hands it to the mesh. Callers here
  // pass only a non-zero count.
  auto* out = new aiVector3D[e.count];
  if (e.componentType == kFloat && e.components == 3) {
    // The common case, and the bulk of a large file: three floats a vertex, copied as they are.
    for (size_t i = 0; i < e.count; ++i) std::memcpy(&out[i], e.data + i * e.stride, 12);
    return out;
  }
  // A VEC4 keeps its first three components. A VEC2 or scalar leaves the rest at aiVector3D's
  // default of 0.
  const int used = std::min(e.components, 3);
  for (size_t i = 0; i < e.count; ++i) {
    for (int c = 0; c < used; ++c) out[i][static_cast<unsigned>(c)] = ComponentAt(e, i, c);
  }
  return out;
}

// Callers pass only unsigned scalar accessors. A type other than byte or short is read as four
// bytes.
uint32_t IndexAt(const Elements& e, size_t i) {
  const unsigned char* p = e.data + i * e.stride;
  if (e.componentType == kUnsignedByte) return p[0];
  if (e.componentType == kUnsignedShort) {
    uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
  }
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

// Faces as Assimp's glTF reader makes them, kept flat; a face naming a vertex past the end is
// left out.
class FaceList {
 public:
  // vertexCount is the mesh's vertex count, against which every corner is checked. capacity comes
  // from FaceCount, so the vector grows at most once.
  FaceList(unsigned vertexCount, size_t capacity) : vertexCount_(vertexCount) { faces_.reserve(capacity); }

  // Takes all of a face or none of it. With 4 vertices, {1, 2, 4} is dropped whole because corner
  // 4 has no vertex.
  void Add(std::initializer_list<uint32_t> corners) {
    for (uint32_t corner : corners) {
      if (corner >= vertexCount_) return;
    }
    FlatFace face;
    std::copy(corners.begin(), corners.end(), face.v);
    faces_.push_back(face);
    // Collects a bitmask of the kinds of faces kept, which becomes the mesh's mPrimitiveTypes.
    types_ |= corners.size() == 1 ? aiPrimitiveType_POINT : corners.size() == 2 ? aiPrimitiveType_LINE : aiPrimitiveType_TRIANGLE;
  }
  size_t count() const { return faces_.size(); }
  unsigned types() const { return types_; }
  // Hands the faces to the caller by move.
  std::vector<FlatFace> Release() { return std::move(faces_); }

 private:
  unsigned vertexCount_;
  std::vector<FlatFace> faces_;
  unsigned types_ = 0;
};

// How many faces the mode makes of count corners, before any is left out.
size_t FaceCount(int mode, size_t count) {
  switch (mode) {
    case kPoints:
      return count;
    case kLines:
      return count / 2;
    case kLineLoop:
      return count >= 2 ? count : 0;
    case kLineStrip:
      return count >= 2 ? count - 1 : 0;
    case kTriangles:
      return count / 3;
    case kTriangleStrip:
    case kTriangleFan:
      return count >= 3 ? count - 2 : 0;
    default:
      return 0;
  }
}

template <class IndexOf>
void MakeFaces(int mode, size_t count, const IndexOf& at, FaceList& faces) {
  switch (mode) {
    case kPoints:
      for (size_t i = 0; i < count; ++i) faces.Add({at(i)});
      break;
    case kLines:
      for (size_t i = 0; i + 1 < count; i += 2) faces.Add({at(i), at(i + 1)});
      break;
    case kLineLoop:
    case kLineStrip:
      if (count < 2) break;
      for (size_t i = 1; i < count; ++i) faces.Add({at(i - 1), at(i)});
      // A loop adds a closing line from the last corner back to the first.
      if (mode == kLineLoop) faces.Add({at(count - 1), at(0)});
      break;
    case kTriangles:
      for (size_t i = 0; i + 2 < count; i += 3) faces.Add({at(i), at(i + 1), at(i + 2)});
      break;
    case kTriangleStrip:
      // Every other triangle turned round, so that all face the same way.
      for (size_t i = 0; i + 2 < count; ++i) {
        // Corners 0 to 4 make (0,1,2), (2,1,3) and (2,3,4).
        if (i % 2 == 1) faces.Add({at(i + 1), at(i), at(i + 2)});
        else faces.Add({at(i), at(i + 1), at(i + 2)});
      }
      break;
    case kTriangleFan:
      // Every triangle shares corner 0: corners 0 to 3 make (0,1,2) and (0,2,3).
      for (size_t i = 0; i + 2 < count; ++i) faces.Add({at(0), at(i + 1), at(i + 2)});
      break;
    default:
      break;
  }
}

// The accessor index of the named attribute, or -1 where the primitive lacks it.
int Attribute(const tinygltf::Primitive& primitive, const char* name) {
  const auto found = primitive.attributes.find(name);
  return found != primitive.attributes.end() ? found->second : -1;
}

// The order in which Assimp's reader meets the document's parts, and each part's number in it.
struct Walk {
  const tinygltf::Model& model;
  std::vector<int> meshes, materials, images, cameras, lights;  // in the order met
  // Sized to the document's arrays and filled with -1 by GltfScene, so that Meet can tell met
  // parts from new ones.
  std::vector<int> meshAt, materialAt, imageAt, cameraAt, lightAt;  // by document index: number or -1
  std::vector<int> nodeState;  // 0 not met, 1 being read, 2 read
  // Set once a node is read. BuildNode counts on these limits having been checked.
  std::vector<int> nodeHeight;  // levels from a read node down to its deepest descendant, itself included
};

// Gives a new index the next number and returns the number it already has otherwise. Meeting 7,
// then 3, then 7 again gives 0, 1 and 0.
int Meet(std::vector<int>& order, std::vector<int>& at, int index) {
  if (at[static_cast<size_t>(index)] < 0) {
    at[static_cast<size_t>(index)] = static_cast<int>(order.size());
    order.push_back(index);
  }
  return at[static_cast<size_t>(index)];
}

bool Within(int index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

// Only a material's first meeting walks its textures, so the images keep the order of first use.
void MeetMaterial(Walk& walk, int material) {
  if (walk.materialAt[static_cast<size_t>(material)] >= 0) return;
  Meet(walk.materials, walk.materialAt, material);
  for (int texture : MaterialTextures(walk.model, material)) {
    const int image = TextureImage(walk.model, texture);
    if (image >= 0) Meet(walk.images, walk.imageAt, image);
  }
}

// Walks one node depth-first in Assimp's order: children first, then the mesh with its materials
// and images, then the camera, then the light. Along the way it refuses bad indices, cycles and
// trees deeper than kGltfMaxDepth. State 1 marks the path being walked, so meeting such a node
// again means a cycle.
bool MeetNode(Walk& walk, int node, int depth, std::string* error) {
  const tinygltf::Model& model = walk.model;
  if (!Within(node, model.nodes.size())) {
    *error = "a node names node " + std::to_string(node) + " of " + std::to_string(model.nodes.size());
    return false;
  }
  int& state = walk.nodeState[static_cast<size_t>(node)];
  if (state == 1) {
    *error = "node " + std::to_string(node) + " is its own ancestor";
    return false;
  }
  // A node read already may be listed again further down: its whole height counts there too, as
  // the tree is built with a copy of it in each place.
  const int height = state == 2 ? walk.nodeHeight[static_cast<size_t>(node)] : 1;
  if (depth + height - 1 > kGltfMaxDepth) {
    *error = "nodes nest deeper than " + std::to_string(kGltfMaxDepth) + " levels";
    return false;
  }
  // A node read before adds no new parts, only the depth check above.
  if (state == 2) return true;
  state = 1;
  const tinygltf::Node& source = model.nodes[static_cast<size_t>(node)];
  int below = 0;
  // Every child is read fully before its parent's mesh, and its height is final by the time it is
  // compared.
  for (int child : source.children) {
    if (!MeetNode(walk, child, depth + 1, error)) return false;
    below = std::max(below, walk.nodeHeight[static_cast<size_t>(child)]);
  }
  walk.nodeHeight[static_cast<size_t>(node)] = below + 1;
  if (source.mesh >= 0) {
    if (!Within(source.mesh, model.meshes.size())) {
      *error = "node " + std::to_string(node) + " names mesh " + std::to_string(source.mesh) + " of " +
               std::to_string(model.meshes.size());
      return false;
    }
    // Each mesh's materials are met only once, with the mesh's first node, in primitive order.
    if (walk.meshAt[static_cast<size_t>(source.mesh)] < 0) {
      Meet(walk.meshes, walk.meshAt, source.mesh);
      for (const tinygltf::Primitive& primitive : model.meshes[static_cast<size_t>(source.mesh)].primitives) {
        // A primitive without a material uses the default material, which has no number in the
        // walk.
        if (primitive.material < 0) continue;
        if (!Within(primitive.material, model.materials.size())) {
          *error = "a primitive names material " + std::to_string(primitive.material) + " of " +
                   std::to_string(model.materials.size());
          return false;
        }
        MeetMaterial(walk, primitive.material);
      }
    }
  }
  if (source.camera >= 0) {
    if (!Within(source.camera, model.cameras.size())) {
      *error = "node " + std::to_string(node) + " names camera " + std::to_string(source.camera) + " of " +
               std::to_string(model.cameras.size());
      return false;
    }
    Meet(walk.cameras, walk.cameraAt, source.camera);
  }
  const int light = NodeLight(model, node);
  if (light >= 0) {
    if (!Within(light, model.lights.size())) {
      *error = "node " + std::to_string(node) + " names light " + std::to_string(light) + " of " +
               std::to_string(model.lights.size());
      return false;
    }
    Meet(walk.lights, walk.lightAt, light);
  }
  state = 2;
  return true;
}

// With no name, the third mesh's second primitive is called "meshes[2]-1". A mesh with a single
// primitive gets no suffix.
std::string MeshName(const tinygltf::Model& model, int mesh, size_t primitive) {
  const tinygltf::Mesh& source = model.meshes[static_cast<size_t>(mesh)];
  std::string name = source.name.empty() ? "meshes[" + std::to_string(mesh) + "]" : source.name;
  if (source.primitives.size() > 1) name += "-" + std::to_string(primitive);
  return name;
}

// One Assimp mesh of a primitive, or nullptr with *error set.
// The primitive's mesh, its faces into *faces.
aiMesh* PrimitiveMesh(const tinygltf::Model& model, int meshIndex, size_t p, unsigned material,
                      std::vector<FlatFace>* faceList, std::string* error) {
  const tinygltf::Primitive& primitive = model.meshes[static_cast<size_t>(meshIndex)].primitives[p];
  auto mesh = std::make_unique<aiMesh>();
  const std::string name = MeshName(model, meshIndex, p);
  mesh->mName.Set(name);
  mesh->mMaterialIndex = material;

  Elements positions;
  const int position = Attribute(primitive, "POSITION");
  if (position >= 0) {
    if (!ElementsOf(model, position, &positions, error)) return nullptr;
    // Without POSITION, the vertex count stays 0, every face is left out and the mesh is refused
    // below for having no faces.
    mesh->mNumVertices = static_cast<unsigned>(positions.count);
    if (positions.count > 0) mesh->mVertices = VectorsOf(positions);
  }
  // Normals and texture coordinates of another count than the positions are left out, as Assimp
  // leaves them out.
  Elements normals;
  const int normal = Attribute(primitive, "NORMAL");
  if (normal >= 0) {
    if (!ElementsOf(model, normal, &normals, error)) return nullptr;
    if (normals.count == positions.count && positions.count > 0) mesh->mNormals = VectorsOf(normals);
  }
  Elements uvs;
  const int uv = Attribute(primitive, "TEXCOORD_0");
  if (uv >= 0) {
    if (!ElementsOf(model, uv, &uvs, error)) return nullptr;
    // The counts are compared with positions.count, which is 0 where POSITION is missing, and then
    // nothing is kept.
    if (uvs.count == positions.count && positions.count > 0) {
      mesh->mTextureCoords[0] = VectorsOf(uvs);
      mesh->mNumUVComponents[0] = static_cast<unsigned>(std::min(uvs.components, 3));
      // glTF's V runs down the image, Assimp's up.
      for (unsigned i = 0; i < mesh->mNumVertices; ++i) mesh->mTextureCoords[0][i].y = 1 - mesh->mTextureCoords[0][i].y;
    }
  }

  Elements indices;
  if (primitive.indices >= 0) {
    if (!ElementsOf(model, primitive.indices, &indices, error)) return nullptr;
    // Only unsigned scalars can index vertices, and IndexAt reads nothing else.
    const bool indexType = indices.components == 1 && (indices.componentType == kUnsignedByte ||
                                                       indices.componentType == kUnsignedShort ||
                                                       indices.componentType == kUnsignedInt);
    if (!indexType) {
      *error = "mesh \"" + name + "\" has indices that are not unsigned integers";
      return nullptr;
    }
  }
  // Bounded by the accessor's count, itself within kGltfMaxVertices and its buffer view.
  const size_t corners = primitive.indices >= 0 ? indices.count : mesh->mNumVertices;
  // FaceCount sizes the reservation before MakeFaces fills the list.
  FaceList faces(mesh->mNumVertices, FaceCount(primitive.mode, corners));
  if (primitive.indices >= 0) {
    MakeFaces(primitive.mode, corners, [&indices](size_t i) { return IndexAt(indices, i); }, faces);
  } else {
    // Without indices, corner i is vertex i.
    MakeFaces(primitive.mode, corners, [](size_t i) { return static_cast<uint32_t>(i); }, faces);
  }
  if (faces.count() == 0) {
    *error = "mesh \"" + name + "\" has no faces";
    return nullptr;
  }
  mesh->mPrimitiveTypes = faces.types();
  *faceList = faces.Release();
  return mesh.release();
}

// A full matrix wins over the separate parts. Otherwise the matrix is translation times rotation
// times scale, starting from the identity, so scale applies first and translation last.
aiMatrix4x4 NodeMatrix(const tinygltf::Node& node) {
  aiMatrix4x4 matrix;
  if (node.matrix.size() == 16) {
    // glTF's matrices are column by column.
    for (unsigned c = 0; c < 4; ++c) {
      for (unsigned r = 0; r < 4; ++r) matrix[r][c] = static_cast<float>(node.matrix[c * 4 + r]);
    }
    return matrix;
  }
  if (node.translation.size() == 3) {
    aiMatrix4x4 t;
    aiMatrix4x4::Translation(aiVector3D(static_cast<float>(node.translation[0]), static_cast<float>(node.translation[1]),
                                        static_cast<float>(node.translation[2])),
                             t);
    matrix = matrix * t;
  }
  if (node.rotation.size() == 4) {
    // glTF stores the quaternion as x, y, z, w, while aiQuaternion's constructor takes w first.
    const aiQuaternion q(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                         static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2]));
    matrix = matrix * aiMatrix4x4(q.GetMatrix());
  }
  if (node.scale.size() == 3) {
    aiMatrix4x4 s;
    aiMatrix4x4::Scaling(aiVector3D(static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]),
                                    static_cast<float>(node.scale[2])),
                         s);
    matrix = matrix * s;
  }
  return matrix;
}

std::string NodeName(const tinygltf::Model& model, int node) {
  const std::string& name = model.nodes[static_cast<size_t>(node)].name;
  return name.empty() ? "nodes[" + std::to_string(node) + "]" : name;
}

// made counts every node built, including each copy of a shared node, against kMaxSceneNodes.
struct NodeBuild {
  const Walk& walk;
  aiScene& scene;
  // Indexed by the mesh's number in the walk. With met meshes of 2 and 3 primitives, meshFirst is
  // {0, 2}, so a node holding the second mesh lists Assimp meshes 2, 3 and 4.
  std::vector<unsigned> meshFirst;  // by number met: the first Assimp mesh of its primitives
  size_t made = 0;
};

// The node and its children, met already by MeetNode: no cycle, depth bounded.
aiNode* BuildNode(NodeBuild& build, int index, std::string* error) {
  const tinygltf::Model& model = build.walk.model;
  const tinygltf::Node& source = model.nodes[static_cast<size_t>(index)];
  // Counted before building, so a tree copied over and over stops at kMaxSceneNodes.
  if (++build.made > kMaxSceneNodes) {
    *error = "the node tree, with shared nodes copied, holds more than " + std::to_string(kMaxSceneNodes) + " nodes";
    return nullptr;
  }
  auto node = std::make_unique<aiNode>(NodeName(model, index));
  node->mTransformation = NodeMatrix(source);
  if (source.mesh >= 0) {
    const int met = build.walk.meshAt[static_cast<size_t>(source.mesh)];
    const unsigned count = static_cast<unsigned>(model.meshes[static_cast<size_t>(source.mesh)].primitives.size());
    if (count > 0) {
      node->mNumMeshes = count;
      node->mMeshes = new unsigned[count];
      for (unsigned i = 0; i < count; ++i) node->mMeshes[i] = build.meshFirst[static_cast<size_t>(met)] + i;
    }
  }
  // The camera and light take the node's name, by which the host finds their node; Assimp's
  // camera repeats the node's translation as its position.
  if (source.camera >= 0) {
    // The camera was met by MeetNode, so its number is valid and GltfScene has already made it.
    aiCamera* camera = build.scene.mCameras[build.walk.cameraAt[static_cast<size_t>(source.camera)]];
    camera->mName = node->mName;
    if (source.translation.size() == 3) {
      camera->mPosition = aiVector3D(static_cast<float>(source.translation[0]), static_cast<float>(source.translation[1]),
                                     static_cast<float>(source.translation[2]));
    }
  }
  const int light = NodeLight(model, index);
  // GltfLight gives nullptr for an unknown light type, and such a light is left unnamed.
  if (light >= 0 && build.scene.mLights[build.walk.lightAt[static_cast<size_t>(light)]] != nullptr) {
    build.scene.mLights[build.walk.lightAt[static_cast<size_t>(light)]]->mName = node->mName;
  }
  if (!source.children.empty()) {
    std::vector<aiNode*> children;
    for (int child : source.children) {
      aiNode* built = BuildNode(build, child, error);
      if (built == nullptr) {
        // The node itself is freed by its unique_ptr. Its finished children are not yet attached
        // to it, so they are freed here.
        for (aiNode* made : children) DeleteNodeTree(made);
        return nullptr;
      }
      built->mParent = node.get();
      children.push_back(built);
    }
    node->mNumChildren = static_cast<unsigned>(children.size());
    node->mChildren = new aiNode*[children.size()];
    std::copy(children.begin(), children.end(), node->mChildren);
  }
  return node.release();
}

template <class T>
T** NewArray(const std::vector<T*>& items) {
  if (items.empty()) return nullptr;
  T** array = new T*[items.size()];
  std::copy(items.begin(), items.end(), array);
  return array;
}

}  // namespace

// Runs in order: walk the default scene's nodes, then make the embedded textures, materials,
// cameras and lights in walk order, then one mesh per primitive, and last the node tree, which
// reads the numbers all of these were given.
ScenePointer GltfScene(const tinygltf::Model& model, std::string* error, SceneFaces* faces) {
  std::string reason;
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  // A defaultScene of -1 means the file names none, and scene 0 is used.
  const int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
  if (!Within(sceneIndex, model.scenes.size())) return fail("the file has no scene");
  const std::vector<int>& roots = model.scenes[static_cast<size_t>(sceneIndex)].nodes;

  // The five order lists start empty, the five number maps start at -1, and every node starts not
  // met with height 0.
  Walk walk{model, {}, {}, {}, {}, {}, std::vector<int>(model.meshes.size(), -1),
            std::vector<int>(model.materials.size(), -1), std::vector<int>(model.images.size(), -1),
            std::vector<int>(model.cameras.size(), -1), std::vector<int>(model.lights.size(), -1),
            std::vector<int>(model.nodes.size(), 0), std::vector<int>(model.nodes.size(), 0)};
  // Roots are at depth 1, so a root's height alone may reach kGltfMaxDepth.
  for (int root : roots) {
    if (!MeetNode(walk, root, 1, &reason)) return fail(reason);
  }

  ScenePointer scene(new aiScene);
  // Everything is put into the scene as soon as it is made, so that a refusal frees it with the scene.
  // Embedded images are numbered among themselves, in the order met.
  std::vector<int> embedded(model.images.size(), -1);
  std::vector<aiTexture*> textures;
  // Only embedded images are numbered. An image beside the file keeps -1 in embedded.
  for (int image : walk.images) {
    if (!ImageIsEmbedded(model, image)) continue;
    aiTexture* texture = GltfEmbeddedTexture(model, image, &reason);
    if (texture == nullptr) {
      // mTextures is not set yet, so the scene would not free these textures; they are deleted
      // here instead.
      for (aiTexture* made : textures) delete made;
      return fail(reason);
    }
    embedded[static_cast<size_t>(image)] = static_cast<int>(textures.size());
    textures.push_back(texture);
  }
  scene->mNumTextures = static_cast<unsigned>(textures.size());
  scene->mTextures = NewArray(textures);

  // The default material comes last, for the primitives without one.
  std::vector<aiMaterial*> made;
  for (int material : walk.materials) made.push_back(GltfMaterial(model, material, embedded));
  made.push_back(GltfMaterial(model, -1, embedded));
  scene->mNumMaterials = static_cast<unsigned>(made.size());
  scene->mMaterials = NewArray(made);
  // The default material is the last one, so its index is one below the count.
  const unsigned defaultMaterial = scene->mNumMaterials - 1;

  std::vector<aiCamera*> cameras;
  for (int camera : walk.cameras) cameras.push_back(GltfCamera(model, camera));
  scene->mNumCameras = static_cast<unsigned>(cameras.size());
  scene->mCameras = NewArray(cameras);
  std::vector<aiLight*> lights;
  for (int light : walk.lights) lights.push_back(GltfLight(model, light));
  scene->mNumLights = static_cast<unsigned>(lights.size());
  scene->mLights = NewArray(lights);

  NodeBuild build{walk, *scene, {}, 0};
  std::vector<aiMesh*> meshes;
  auto dropMeshes = [&meshes]() {
    for (aiMesh* mesh : meshes) delete mesh;
  };
  // Meshes are numbered in walk order and each mesh's primitives in file order, so a mesh's Assimp
  // meshes lie side by side from meshFirst onwards.
  for (int mesh : walk.meshes) {
    build.meshFirst.push_back(static_cast<unsigned>(meshes.size()));
    const auto& primitives = model.meshes[static_cast<size_t>(mesh)].primitives;
    for (size_t p = 0; p < primitives.size(); ++p) {
      const int material = primitives[p].material;
      const unsigned slot = material >= 0 ? static_cast<unsigned>(walk.materialAt[static_cast<size_t>(material)]) : defaultMaterial;
      std::vector<FlatFace> faceList;
      aiMesh* built = PrimitiveMesh(model, mesh, p, slot, &faceList, &reason);
      if (built == nullptr) {
        dropMeshes();
        return fail(reason);
      }
      meshes.push_back(built);
      // With faces given, the lists are handed over in the order of scene->mMeshes, and the meshes
      // are left without faces.
      if (faces != nullptr) {
        faces->push_back(std::move(faceList));
      } else {
        FillAssimpFaces(faceList, *built);
      }
    }
  }
  scene->mNumMeshes = static_cast<unsigned>(meshes.size());
  scene->mMeshes = NewArray(meshes);

  // A single root becomes the scene's root node. Several roots hang under a new node named "ROOT".
  if (roots.size() == 1) {
    scene->mRootNode = BuildNode(build, roots[0], &reason);
  } else {
    auto root = std::make_unique<aiNode>("ROOT");
    std::vector<aiNode*> children;
    for (int index : roots) {
      aiNode* child = BuildNode(build, index, &reason);
      if (child == nullptr) {
        for (aiNode* built : children) DeleteNodeTree(built);
        return fail(reason);
      }
      child->mParent = root.get();
      children.push_back(child);
    }
    root->mNumChildren = static_cast<unsigned>(children.size());
    root->mChildren = NewArray(children);
    scene->mRootNode = root.release();
  }
  // Only the single-root path can arrive here with a null root, because the other path returns as
  // soon as a child fails.
  if (scene->mRootNode == nullptr) return fail(reason);
  return scene;
}
