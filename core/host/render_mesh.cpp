#include "core/host/render_mesh.h"

#include <algorithm>

#include "core/host/host_time.h"
#include "core/host/null_view.h"
#include "sdk/host.h"

namespace {

Point3 SpecifiedNormal(const MeshNormalSpec& spec, int face, int corner) {
  // With faces but no normals there is no first normal to fall back to: the corner keeps (0, 0, 0).
  if (spec.GetNumNormals() == 0) return Point3{};
  int index = spec.GetNormalIndex(face, corner);
  if (index < 0 || index >= spec.GetNumNormals()) index = 0;
  return spec.Normal(index);
}

Point3 RenderNormal(const Mesh& mesh, int face, int corner) {
  const Face& f = mesh.faces[face];
  const RVertex& rv = mesh.getRVert(static_cast<int>(f.v[corner]));
  const uint32_t normalCount = rv.rFlags & NORCT_MASK;
  if (rv.rFlags & SPECIFIED_NORMAL) return rv.rn.getNormal();
  if (normalCount == 0 || f.smGroup == 0) return mesh.getFaceNormal(face);
  if (normalCount == 1) return rv.rn.getNormal();

  Point3 normal;
  const size_t listed = std::min<size_t>(normalCount, rv.ern.size());
  // Every match replaces the previous one: the last match wins.
  for (size_t i = 0; i < listed; ++i) {
    if (rv.ern[i].getSmGroup() & f.smGroup) normal = rv.ern[i].getNormal();
  }
  return normal;
}

}  // namespace

Point3 CornerNormal(const Mesh& mesh, int face, int corner) {
  const MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
  if (spec != nullptr && spec->GetNumFaces() > 0) return SpecifiedNormal(*spec, face, corner);
  return RenderNormal(mesh, face, corner);
}

bool ReadRenderMesh(const ExportNode& node, MeshInput& mesh) {
  const TimeValue now = CurrentTime();
  Object* object = node.node->EvalWorldState(now).obj;
  // Shapes end here even when they render: their meshes stay empty.
  if (object == nullptr || object->SuperClassID() != GEOMOBJECT_CLASS_ID) return false;
  auto* geometry = dynamic_cast<GeomObject*>(object);
  if (geometry == nullptr) return false;

  NullView view;
  bool needDelete = false;
  Mesh* renderMesh = nullptr;
  if (node.renderMeshIndex == -1) {
    renderMesh = geometry->GetRenderMesh(now, node.node, view, needDelete);
  } else {
    // Asked before the mesh, as the host's protocol has it; the placement itself is not used:
    // every render mesh is placed by the node's transformation.
    Matrix3 meshTM;
    Interval meshTMValid = FOREVER;
    geometry->GetMultipleRenderMeshTM(now, node.node, view, node.renderMeshIndex, meshTM, meshTMValid);
    renderMesh = geometry->GetMultipleRenderMesh(now, node.node, view, needDelete, node.renderMeshIndex);
  }
  if (renderMesh == nullptr) return false;

  // Specified normals decide every corner (CornerNormal): the render normals would go unread.
  MeshNormalSpec* spec = renderMesh->GetSpecifiedNormals();
  if (spec == nullptr || spec->GetNumFaces() == 0) renderMesh->buildRenderNormals();
  // The builder reads the mesh's arrays in place, and the corner normals from it as it goes.
  mesh = MeshInput{};
  mesh.hostMesh = renderMesh;
  mesh.cornerNormal = CornerNormal;
  if (needDelete) mesh.ownedHostMesh.reset(renderMesh);
  return true;
}
