/*
 * Holds the process-wide host interface pointer and gives the scene types their minimal behaviour.
 * The interface starts with one root node and a visible main window, and it keeps a list of
 * registered dialogs without duplicates. Nodes look up their transform and evaluated object by
 * time among keyed entries. Geometry objects hand out render meshes: a multi-mesh object either
 * joins its meshes into one new mesh or copies one of them by index. needDelete tells the caller
 * whether the returned mesh is newly allocated and now the caller's to delete.
 */
#include "sdk/host.h"

#include <iterator>

namespace {
// Null until SetCOREInterface runs; the getter returns whatever was set last, and neither function
// takes ownership.
Interface* coreInterface = nullptr;
}

Interface* GetCOREInterface() { return coreInterface; }
void SetCOREInterface(Interface* host) { coreInterface = host; }

Interface::Interface() {
  // The root is the first node in nodes; root points at the node itself, which the unique_ptr
  // keeps in place while the vector grows.
  nodes.push_back(std::make_unique<INode>());
  root = nodes.back().get();
  root->name = L"Scene Root";
  mainWindow.className = L"HostMainWindow";
  mainWindow.text = L"Host";
  mainWindow.visible = true;
  // Any distinct value serves as the icon handle: the stand-in draws nothing.
  static int mainIcon;
  mainWindow.smallIcon = &mainIcon;
}

void Interface::RegisterDlgWnd(HWND dialog) {
  // Registering a dialog that is already on the list changes nothing.
  if (!IsDlgWndRegistered(dialog)) registeredDialogs.push_back(dialog);
}

// Returns 1 when a registration was removed and 0 when the dialog was not registered.
int Interface::UnRegisterDlgWnd(HWND dialog) {
  for (auto it = registeredDialogs.begin(); it != registeredDialogs.end(); ++it) {
    if (*it == dialog) {
      registeredDialogs.erase(it);
      return 1;
    }
  }
  return 0;
}

bool Interface::IsDlgWndRegistered(HWND dialog) const {
  for (HWND registered : registeredDialogs) {
    if (registered == dialog) return true;
  }
  return false;
}

// Time is ignored: the state is the camera's current fields, valid for all time, and the call
// always reports success.
int CameraObject::EvalCameraState(TimeValue, Interval& valid, CameraState* state) const {
  state->fov = fov;
  state->targetDistance = targetDistance;
  valid = FOREVER;
  return 1;
}

float INode::GetVisibility(TimeValue) const { return visibility; }
// The entry with the latest key not after t applies: with keys 0 and 100, t = 99 takes key 0 and t
// = 100 takes key 100. Before the first key, or with none, the node's own transform applies.
Matrix3 INode::GetObjTMAfterWSM(TimeValue t) const {
  auto later = transformFrom.upper_bound(t);
  if (later == transformFrom.begin()) return transform;
  return std::prev(later)->second;
}
ObjectState INode::EvalWorldState(TimeValue t, bool evalHidden) const {
  // A hidden node yields an empty state unless evalHidden asks for it.
  if (hidden && !evalHidden) return ObjectState{};
  auto later = evaluatedFrom.upper_bound(t);
  if (later == evaluatedFrom.begin()) return ObjectState{object};
  return ObjectState{std::prev(later)->second};
}

Mesh* GeomObject::GetRenderMesh(TimeValue, INode*, View&, bool& needDelete) {
  needDelete = false;
  return nullptr;
}

Mesh* GeomObject::GetMultipleRenderMesh(TimeValue, INode*, View&, bool& needDelete, int) {
  needDelete = false;
  return nullptr;
}

void GeomObject::GetMultipleRenderMeshTM(TimeValue, INode*, View&, int, Matrix3& meshTM, Interval& meshTMValid) {
  meshTM = Matrix3{};
  meshTMValid = FOREVER;
}

Mesh* TriObject::GetRenderMesh(TimeValue, INode*, View&, bool& needDelete) {
  needDelete = false;
  return &mesh;
}

Mesh* MultiMeshObject::GetRenderMesh(TimeValue, INode*, View&, bool& needDelete) {
  // Texture coordinates join only when every mesh has them for every face.
  bool textured = !meshes.empty();
  for (const Mesh& part : meshes)
    textured = textured && !part.tVerts.empty() && part.tvFace.size() == part.faces.size();

  auto joined = std::make_unique<Mesh>();
  for (const Mesh& part : meshes) {
    const auto vertexBase = static_cast<uint32_t>(joined->verts.size());
    joined->verts.insert(joined->verts.end(), part.verts.begin(), part.verts.end());
    for (Face face : part.faces) {
      // Indices move past the vertices already joined: after a first mesh of 8 vertices, the
      // second mesh's vertex 0 becomes 8.
      for (uint32_t& v : face.v) v += vertexBase;
      joined->faces.push_back(face);
    }
    if (!textured) continue;
    const auto texBase = static_cast<uint32_t>(joined->tVerts.size());
    joined->tVerts.insert(joined->tVerts.end(), part.tVerts.begin(), part.tVerts.end());
    for (TVFace tvFace : part.tvFace) {
      for (uint32_t& t : tvFace.t) t += texBase;
      joined->tvFace.push_back(tvFace);
    }
  }
  needDelete = true;
  // The joined mesh is always newly allocated, even for an empty list, and the caller owns it.
  return joined.release();
}

Mesh* MultiMeshObject::GetMultipleRenderMesh(TimeValue, INode*, View&, bool& needDelete, int meshNumber) {
  needDelete = false;
  // An index out of range returns null with needDelete left false.
  if (meshNumber < 0 || meshNumber >= NumberOfRenderMeshes()) return nullptr;
  needDelete = true;
  return new Mesh(meshes[meshNumber]);
}

void MultiMeshObject::GetMultipleRenderMeshTM(TimeValue, INode*, View&, int meshNumber, Matrix3& meshTM,
                                              Interval& meshTMValid) {
  // An index without a transform entry gets a default-constructed matrix.
  meshTM = meshNumber >= 0 && static_cast<size_t>(meshNumber) < meshTransforms.size() ? meshTransforms[meshNumber]
                                                                                      : Matrix3{};
  meshTMValid = FOREVER;
}
