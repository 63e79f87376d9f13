// The host side of the mesh builder: a node's render mesh at the current time, with the normal
// of every face corner chosen as the host's render normals say.
#pragma once

#include "core/model/mesh_input.h"
#include "core/model/scene_model.h"
#include "sdk/geom.h"

class Mesh;

// Asks the node's object (evaluated at the host's current time) for its render mesh, number
// node.renderMeshIndex when that is not -1, through a NullView; builds its render normals (where
// no normal specification decides the corners) and points mesh at the render mesh for vertices,
// faces and texture data (MeshInput::hostMesh) and at CornerNormal for its corner normals. A mesh that
// the host hands over for deletion is kept by mesh (ownedHostMesh) and deleted with it.
// False, with mesh untouched, when the host gives no mesh: no evaluated object, one that is not
// geometry (a spline shape, even a renderable one), or no render mesh from the object.
bool ReadRenderMesh(const ExportNode& node, MeshInput& mesh);

// The normal of corner (0 .. 2) of face, as used, not normalised:
// 1. with a normal specification covering at least one face: its normal for the corner, the
//    first normal when the corner's index is out of range, (0, 0, 0) when it has no normal;
// 2. else, by the render vertex of the corner's vertex: its own normal when it is specified;
//    for a face with smoothing groups and a vertex with render normals, the only one, or among
//    several the last whose smoothing groups share a bit with the face's ((0, 0, 0) when none
//    does);
// 3. else (a flat face, or a vertex without render normals) the face normal.
// Needs the render normals built (Mesh::buildRenderNormals).
Point3 CornerNormal(const Mesh& mesh, int face, int corner);
