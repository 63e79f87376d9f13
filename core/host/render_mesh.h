// The host side of the mesh builder: a node's render mesh at the current time, with the normal
// of every face corner chosen as the host's render normals say.
#pragma once

#include "core/scene/mesh_input.h"
#include "core/scene/scene_model.h"

// False when the host gives no mesh (no evaluated object, or one that is not geometry, such as
// a spline shape); the builder then writes nothing for the node.
bool ReadRenderMesh(const ExportNode& node, MeshInput& mesh);
