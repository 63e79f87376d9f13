#include "core/host/render_mesh.h"

bool ReadRenderMesh(const ExportNode&, MeshInput&) {
  // The stand-in host has no render meshes yet: every node comes without geometry.
  return false;
}
