#include "app/import/assimp_import.h"

#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "app/import/assimp_scene.h"
#include "app/import/gltf_reader.h"
#include "app/import/isolated_parse.h"
#include "app/import/obj_model.h"
#include "app/import/obj_reader.h"
#include "app/import/scene_wire.h"
#include "base/text.h"
#include "host/scene/scene_builder.h"
#include "host/scene/viewport_framing.h"
#include "sdk/asset_paths.h"
#include "sdk/host.h"
#include "sdk/light.h"

namespace {

// Stands in for a file whose cameras give no field of view (orthographic ones): 45 degrees.
constexpr float kDefaultFov = 0.785398185f;

// How one format's scene reaches the host as the file means it.
struct FormatRules {
  FileAxes axes = kYUpAxes;
  // Assimp folds its own unit conversion into the root (DAE, 3DS); the host keeps the file's units.
  bool rootCarriesUnitScale = false;
  // Assimp's glTF cameras repeat their node's translation as their own position, and give the
  // vertical field of view times the aspect ratio as the horizontal one.
  bool gltfCameras = false;
  // Assimp's ASE and LightWave scene readers give their cameras the default look-at (0, 0, 1),
  // though both formats' cameras look along their node's -Z once Assimp has turned the axes.
  bool camerasLookBack = false;
  // Assimp's Silo reader gives a light's target point as its direction.
  bool lightsAimAtTarget = false;
  LightUnits lightUnits = LightUnits::Declared;
};

std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Assimp turns most formats to Y-up itself (DAE and 3DS by a rotation at the root). FBX keeps its
// own axes and states them; STL and PLY state none and are Z-up by common use (3D printing,
// scanners' exports), as other tools read them.
FormatRules RulesOfFormat(const std::string& extension, const aiScene& scene) {
  FormatRules format;
  if (extension == "fbx") format.axes = FbxAxes(scene.mMetaData);
  if (extension == "stl" || extension == "ply") format.axes = kZUpAxes;
  format.rootCarriesUnitScale = extension == "dae" || extension == "zae" || extension == "3ds";
  format.gltfCameras = extension == "gltf" || extension == "glb";
  if (format.gltfCameras) format.lightUnits = LightUnits::Gltf;
  format.camerasLookBack = extension == "ase" || extension == "lws";
  format.lightsAimAtTarget = extension == "sib";
  if (extension == "blend") format.lightUnits = LightUnits::Blender;
  return format;
}

struct BuiltObject {
  Object* object = nullptr;
  Mtl* material = nullptr;
  WorldBox bounds;
};

// A camera still waiting for its target distance: the scene's extent is known only at the end.
struct PendingCamera {
  CameraObject* camera = nullptr;
  Point3 eye;
};

// The state of one import: the file's scene (whose meshes are freed as soon as the last object
// made from them is built), the host, and what is shared between nodes. The OBJ reader keeps its
// meshes' geometry apart from the scene (objGeometry, by mesh index); nullptr for the others.
struct SceneImport {
  aiScene& scene;
  ObjGeometry* objGeometry;
  SceneFaces* faces;  // the glTF reader's faces, by mesh index; nullptr where the meshes hold theirs
  Interface& host;
  LightUnits lightUnits;
  std::wstring fileStem;
  MaterialLibrary materials;
  std::map<std::vector<unsigned>, BuiltObject> objects;  // by the node's list of meshes: instances share
  std::vector<unsigned> meshUsesLeft;                    // per Assimp mesh: objects still to build from it
  std::multimap<std::string, const aiCamera*> cameras;   // by node name, as Assimp binds them
  std::multimap<std::string, const aiLight*> lights;
  std::vector<PendingCamera> pendingCameras;
  WorldBox sceneBounds;
};

std::string NodeKey(const aiNode& node) { return std::string(node.mName.C_Str()); }

// Takes the first camera or light bound to the node's name, so that each binds once.
template <class T>
const T* TakeByName(std::multimap<std::string, const T*>& byName, const aiNode& node) {
  auto found = byName.find(NodeKey(node));
  if (found == byName.end()) return nullptr;
  const T* item = found->second;
  byName.erase(found);
  return item;
}

std::vector<unsigned> MeshesOf(const aiNode& node, const aiScene& scene) {
  std::vector<unsigned> meshes;
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    if (node.mMeshes != nullptr && node.mMeshes[i] < scene.mNumMeshes) meshes.push_back(node.mMeshes[i]);
  }
  return meshes;
}

// Nameless nodes (a PLY's only node) and Assimp's own placeholder names ("<STL_BINARY>",
// "<3DSDummyRoot>") take the file's name.
std::wstring NodeName(const aiNode& node, const std::wstring& fileStem) {
  std::wstring name = NameText(node.mName);
  if (name.empty() || (name.size() >= 2 && name.front() == L'<' && name.back() == L'>')) return fileStem;
  return name;
}

template <class Visit>
void ForEachNode(const aiNode* root, Visit visit) {
  std::vector<const aiNode*> stack{root};
  while (!stack.empty()) {
    const aiNode* node = stack.back();
    stack.pop_back();
    if (node == nullptr) continue;
    visit(*node);
    for (unsigned i = 0; i < node->mNumChildren && node->mChildren != nullptr; ++i) stack.push_back(node->mChildren[i]);
  }
}

// How many distinct objects each mesh goes into, so that it can be freed after the last.
std::vector<unsigned> CountMeshUses(const aiScene& scene) {
  std::vector<unsigned> uses(scene.mNumMeshes, 0);
  std::map<std::vector<unsigned>, bool> seen;
  ForEachNode(scene.mRootNode, [&](const aiNode& node) {
    std::vector<unsigned> meshes = MeshesOf(node, scene);
    if (meshes.empty() || !seen.emplace(meshes, true).second) return;
    for (unsigned mesh : meshes) ++uses[mesh];
  });
  return uses;
}

void ExtendByBox(WorldBox& bounds, const WorldBox& box, const Placement& world) {
  if (box.empty) return;
  for (int corner = 0; corner < 8; ++corner) {
    const Point3 p{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                   (corner & 4) ? box.max.z : box.min.z};
    ExtendBox(bounds, TransformPoint(world, p));
  }
}

// The node's geometry: one object of all its meshes, their materials in order of first use.
const BuiltObject& ObjectFor(SceneImport& import, const std::vector<unsigned>& meshes, const std::wstring& nodeName) {
  if (auto found = import.objects.find(meshes); found != import.objects.end()) return found->second;

  std::vector<unsigned> materials;
  std::vector<MeshPart> parts;
  std::vector<ObjMeshPart> objParts;
  for (unsigned index : meshes) {
    aiMesh* mesh = import.scene.mMeshes[index];
    const unsigned material = mesh != nullptr ? mesh->mMaterialIndex : 0;
    auto slot = std::find(materials.begin(), materials.end(), material);
    if (slot == materials.end()) slot = materials.insert(materials.end(), material);
    const auto materialId = static_cast<uint16_t>(slot - materials.begin());
    const bool lastUse = import.meshUsesLeft[index] == 1;
    parts.push_back({mesh, materialId, lastUse, import.faces != nullptr ? &(*import.faces)[index] : nullptr});
    if (import.objGeometry != nullptr) {
      objParts.push_back({import.objGeometry, &import.objGeometry->meshes[index], materialId, lastUse});
    }
  }

  BuiltObject built;
  built.material = MaterialForNode(import.materials, materials);
  Mesh mesh =
      import.objGeometry != nullptr ? BuildObjectMesh(objParts, built.bounds) : BuildObjectMesh(parts, built.bounds);
  const aiMesh* first = parts.front().mesh;
  std::wstring name = first != nullptr ? NameText(first->mName) : L"";
  built.object = AddMeshObject(import.host, name.empty() ? nodeName : name, std::move(mesh));

  // The host holds the geometry now; a mesh no later object needs goes at once.
  for (unsigned index : meshes) {
    if (import.meshUsesLeft[index] > 0 && --import.meshUsesLeft[index] == 0) {
      delete import.scene.mMeshes[index];
      import.scene.mMeshes[index] = nullptr;
      if (import.objGeometry != nullptr) import.objGeometry->meshes[index] = ObjFlatMesh();
      if (import.faces != nullptr) std::vector<FlatFace>().swap((*import.faces)[index]);
    }
  }
  return import.objects.emplace(meshes, std::move(built)).first->second;
}

// A camera's target distance: the length of its look-at vector where the importer keeps the
// target there (3DS); otherwise it is filled in at the end from the scene's extent.
bool HasExplicitTarget(const aiCamera& camera) {
  const float length = camera.mLookAt.Length();
  return std::isfinite(length) && std::fabs(length - 1.0f) > 1e-3f && length > 0;
}

Object* NewCamera(SceneImport& import, const aiCamera& source, const std::wstring& name, const Placement& frame) {
  const float fov = source.mHorizontalFOV > 0 ? source.mHorizontalFOV : kDefaultFov;
  auto camera = std::make_unique<CameraObject>(name, fov, 1.0f);
  if (HasExplicitTarget(source)) {
    camera->targetDistance = source.mLookAt.Length();
  } else {
    import.pendingCameras.push_back({camera.get(), TransformPoint(frame, Point3{})});
  }
  return AddObject(import.host, std::move(camera));
}

// The light on its node: a host light of its kind; an ambient light adds to the environment's
// ambient and leaves the node a helper; a kind the host has no light for stays a plain object of
// the light class, which the renderer reports as one it cannot draw.
void AddLight(SceneImport& import, const aiLight& light, const std::wstring& name, const Placement& world,
              INode* node) {
  if (light.mType == aiLightSource_AMBIENT) {
    Interval valid = FOREVER;
    const Color now = import.host.GetAmbient(import.host.GetTime(), valid);
    const Color added = AmbientColor(light);
    import.host.SetAmbient(import.host.GetTime(), {now.r + added.r, now.g + added.g, now.b + added.b});
    node->object = AddObject(import.host, std::make_unique<Object>(HELPER_CLASS_ID, name));
    return;
  }
  LightState state;
  if (!HostLightState(light, import.lightUnits, &state)) {
    node->object = AddObject(import.host, std::make_unique<Object>(LIGHT_CLASS_ID, name));
    return;
  }
  node->object = AddObject(import.host, std::make_unique<LightObject>(name, state));
  node->transform = ToMatrix3(Compose(LightFrame(light), world));
}

// One host node for the file's node, world placement world. Geometry, a camera or a light goes
// on the node itself (in that order of preference); a second one on a child of the same name.
INode* AddFileNode(SceneImport& import, const aiNode& node, INode* parent, const Placement& world) {
  const std::wstring name = NodeName(node, import.fileStem);
  const std::vector<unsigned> meshes = MeshesOf(node, import.scene);
  const aiCamera* camera = TakeByName(import.cameras, node);
  const aiLight* light = TakeByName(import.lights, node);

  INode* hostNode = AddNode(import.host, parent, name);
  hostNode->transform = ToMatrix3(world);
  // The node while it carries nothing, else a new child of the same name and placement.
  auto freeNode = [&]() {
    if (hostNode->object == nullptr) return hostNode;
    INode* child = AddNode(import.host, hostNode, name);
    child->transform = ToMatrix3(world);
    return child;
  };

  if (!meshes.empty()) {
    const BuiltObject& built = ObjectFor(import, meshes, name);
    hostNode->object = built.object;
    hostNode->material = built.material;
    ExtendByBox(import.sceneBounds, built.bounds, world);
  }
  if (camera != nullptr) {
    // The host camera looks along its own -Z: the camera's frame in its node comes first.
    const Placement frame = Compose(CameraFrame(*camera), world);
    INode* cameraNode = freeNode();
    cameraNode->object = NewCamera(import, *camera, name, frame);
    cameraNode->transform = ToMatrix3(WithoutScaleOrMirror(frame));
  }
  if (light != nullptr) AddLight(import, *light, name, world, freeNode());
  if (hostNode->object == nullptr) {
    hostNode->object = AddObject(import.host, std::make_unique<Object>(HELPER_CLASS_ID, name));
  }
  return hostNode;
}

// The node hierarchy, parents before children and children in the file's order, without
// recursion: files nest deeper than a stack would allow.
void AddNodes(SceneImport& import, const Placement& axes, const FormatRules& format) {
  struct Pending {
    const aiNode* node;
    INode* parent;
    Placement parentWorld;
  };
  std::vector<Pending> stack;
  auto pushChildren = [&stack](const aiNode& node, INode* parent, const Placement& world) {
    if (node.mChildren == nullptr) return;
    for (unsigned i = node.mNumChildren; i-- > 0;) stack.push_back({node.mChildren[i], parent, world});
  };

  // The root is Assimp's container (the file's name, FBX's "RootNode", DAE's visual scene) unless
  // it carries something itself; a container's placement, where importers put their own axis
  // turn, is folded into the top instead of becoming a node.
  const aiNode& root = *import.scene.mRootNode;
  const bool container =
      root.mNumMeshes == 0 && import.cameras.count(NodeKey(root)) == 0 && import.lights.count(NodeKey(root)) == 0;
  if (container) {
    Placement rootPlacement = PlacementFromAssimp(root.mTransformation);
    if (format.rootCarriesUnitScale) rootPlacement = WithoutUniformScale(rootPlacement);
    pushChildren(root, nullptr, Compose(rootPlacement, axes));
  } else {
    stack.push_back({&root, nullptr, axes});
  }

  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    if (pending.node == nullptr) continue;
    const Placement world = Compose(PlacementFromAssimp(pending.node->mTransformation), pending.parentWorld);
    INode* hostNode = AddFileNode(import, *pending.node, pending.parent, world);
    pushChildren(*pending.node, hostNode, world);
  }
}

// Cameras without a target look as far as the middle of the scene.
void SetTargetDistances(SceneImport& import) {
  if (import.sceneBounds.empty) return;
  const Point3 middle = BoxCentre(import.sceneBounds);
  for (const PendingCamera& pending : import.pendingCameras) {
    const Point3 d = middle - pending.eye;
    pending.camera->targetDistance = std::sqrt(DotProd(d, d));
  }
}

// A glTF camera sits at its node's origin; its horizontal field of view follows from the vertical
// one and the aspect ratio. Without an aspect ratio glTF takes the rendered picture's, which in
// the host is the render size's (pictureAspect, width / height).
void CorrectGltfCameras(aiScene& scene, float pictureAspect) {
  for (unsigned i = 0; i < scene.mNumCameras && scene.mCameras != nullptr; ++i) {
    aiCamera* camera = scene.mCameras[i];
    if (camera == nullptr) continue;
    camera->mPosition = aiVector3D(0, 0, 0);
    if (!(camera->mHorizontalFOV > 0)) continue;
    const float fileAspect = camera->mAspect > 0 ? camera->mAspect : 1.0f;
    const float aspect = camera->mAspect > 0 ? camera->mAspect : pictureAspect;
    const float verticalFov = camera->mHorizontalFOV / fileAspect;
    camera->mHorizontalFOV = 2 * std::atan(std::tan(verticalFov / 2) * aspect);
  }
}

void BuildHostScene(aiScene& scene, ObjGeometry* objGeometry, SceneFaces* faces, const std::string& path,
                    Interface& host) {
  // Relative bitmaps resolve against the scene's folder, whatever the working folder becomes.
  std::error_code noCurrentFolder;
  std::filesystem::path absolute = std::filesystem::absolute(path, noCurrentFolder);
  if (absolute.empty()) absolute = path;
  const std::wstring widePath = NameText(absolute.lexically_normal().string());
  std::wstring stem;
  SplitFilename(widePath, nullptr, &stem, nullptr);
  const FormatRules format = RulesOfFormat(LowerExtension(path), scene);
  SceneImport import{scene,
                     objGeometry,
                     faces,
                     host,
                     format.lightUnits,
                     stem,
                     NewMaterialLibrary(&scene, host, widePath),
                     {},
                     CountMeshUses(scene),
                     {},
                     {},
                     {},
                     {}};
  for (unsigned i = 0; i < scene.mNumCameras && scene.mCameras != nullptr; ++i) {
    if (scene.mCameras[i] != nullptr) import.cameras.emplace(scene.mCameras[i]->mName.C_Str(), scene.mCameras[i]);
  }
  for (unsigned i = 0; i < scene.mNumLights && scene.mLights != nullptr; ++i) {
    if (scene.mLights[i] != nullptr) import.lights.emplace(scene.mLights[i]->mName.C_Str(), scene.mLights[i]);
  }

  if (format.gltfCameras) CorrectGltfCameras(scene, RenderAspect(host.renderSettings));
  if (format.lightsAimAtTarget) {
    for (unsigned i = 0; i < scene.mNumLights && scene.mLights != nullptr; ++i) {
      if (scene.mLights[i] != nullptr) scene.mLights[i]->mDirection -= scene.mLights[i]->mPosition;
    }
  }
  if (format.camerasLookBack) {
    for (unsigned i = 0; i < scene.mNumCameras && scene.mCameras != nullptr; ++i) {
      if (scene.mCameras[i] != nullptr) scene.mCameras[i]->mLookAt = -scene.mCameras[i]->mLookAt;
    }
  }
  AddNodes(import, HostAxesFrom(format.axes), format);
  SetTargetDistances(import);

  host.currentFilePath = widePath;
  host.currentFileName = NameText(std::filesystem::path(path).filename().string());
  // Files made elsewhere are lit in their own tools' units: the render finds their exposure.
  host.renderSettings.rayTracer.autoExposure = true;
  ShowOpenedScene(host);
}

// Assimp's parse of the file, with the settings of the host's importers. Validation turns the
// out-of-range indices of damaged files into Assimp's own error instead of a crash further on.
ScenePointer ParseWithAssimp(const std::string& path, std::string* error) {
  Assimp::Importer importer;
  // One node per file node: FBX pivots stay inside the node's transformation.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
  // A file without meshes stays without: no stand-in mesh for its skeleton.
  importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
  if (importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure) == nullptr) {
    if (error != nullptr) *error = importer.GetErrorString();
    return nullptr;
  }
  // Owned from here, so that its meshes can be freed one by one as they are handed on.
  return ScenePointer(importer.GetOrphanedScene());
}

}  // namespace

bool ImportAssimpFile(const std::string& path, Interface& host, std::string* error, const ImportOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const std::string fileName = std::filesystem::path(path).filename().string();

  std::string reason;
  auto parse = [&path](std::string* parseError) { return ParseWithAssimp(path, parseError); };
  // Our own readers bound every count and index themselves and need no child process. glTF 1.0
  // files and Draco-compressed meshes, which only Assimp reads, go on to it.
  const std::string extension = LowerExtension(path);
  ScenePointer scene;
  ObjGeometryPointer objGeometry;
  SceneFaces gltfFaces;
  bool ownReader = options.ownReaders && (extension == "obj" || extension == "gltf" || extension == "glb");
  if (ownReader && extension == "obj") {
    ObjSceneApart apart = ReadObjFileApart(path, &reason);
    scene = std::move(apart.scene);
    objGeometry = std::move(apart.geometry);
  } else if (ownReader) {
    bool leftToAssimp = false;
    scene = ReadGltfFile(path, &reason, &leftToAssimp, &gltfFaces);
    ownReader = !leftToAssimp;
  }
  if (!ownReader) scene = options.isolated ? ParseIsolated(parse, options.limits, &reason) : parse(&reason);
  if (scene == nullptr) {
    if (error != nullptr) *error = fileName + ": " + reason;
    return false;
  }
  // A file of cameras or lights only is a scene like any other: opening it is not the fault, and
  // the export says there is nothing to export.
  if (scene->mRootNode == nullptr) {
    if (error != nullptr) *error = fileName + ": the file holds no scene";
    return false;
  }

  // The glTF reader's meshes carry no faces of their own: theirs are in gltfFaces.
  SceneFaces* faces = ownReader && (extension == "gltf" || extension == "glb") ? &gltfFaces : nullptr;
  BuildHostScene(*scene, objGeometry.get(), faces, path, host);
  scene.reset();
  objGeometry.reset();
  SceneFaces().swap(gltfFaces);
  // The parse's arrays were freed in pieces among the export's future ones; glibc keeps such
  // memory for reuse, but the export's big blocks come from fresh mappings and would count it
  // twice in the peak.
  malloc_trim(0);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "imported %s in %.2f s\n", fileName.c_str(), seconds.count());
  return true;
}
