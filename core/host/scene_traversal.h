// Which host nodes a scene export takes, in which order, and which of them are cameras: the one
// walk of the host scene that the export and the panorama dialog share.
#pragma once

#include <vector>

#include "core/model/scene_model.h"

class INode;

// Post-order walk from root: every child (in the host's order) before its parent.
// Appends one ExportNode per exported geometry or shape node (one per render mesh when the
// object provides several), with its name and its transformation at the current time, and every
// camera node, hidden or not. Classification is at time 0.
void CollectSceneNodes(INode* root, std::vector<ExportNode>& nodes, std::vector<INode*>& cameras);

// The camera nodes below root, in the same order; hidden ones only when asked (the document
// names every camera, the panorama dialog offers the visible ones). Classification is at time 0.
std::vector<INode*> CollectCameraNodes(INode* root, bool withHidden);
