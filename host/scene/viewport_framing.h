// Pointing the active viewport as the host does: through a camera node, or at the whole scene
// (its "zoom extents" of a perspective view); and the camera placements both build on. A
// placement has the host camera's rows: right, up, back (a camera looks along its own -Z), eye.
#pragma once

#include "sdk/geom.h"
#include "sdk/host.h"

// An axis-aligned box in world coordinates; empty until a point is added.
struct WorldBox {
  Point3 min, max;
  bool empty = true;
};

// Grows the box to hold p; a point with an infinite or NaN coordinate is left out.
void ExtendBox(WorldBox& box, Point3 p);
// The middle of the box; the origin for an empty box.
Point3 BoxCentre(const WorldBox& box);

// The scene's box at time t: every vertex of the render meshes of the visible, renderable
// geometry nodes, through the node's transformation. A scene without such geometry gives the
// points where its nodes stand; an empty scene an empty box.
WorldBox SceneBox(Interface& host, TimeValue t);

// A right-handed placement without scale at eye looking toward target, its up as near world +Z as
// the direction allows. Looking straight up or down, up is world +Y (the top view's up); a
// target on the eye looks along +Y (the way the front view looks).
Matrix3 LookAtPlacement(Point3 eye, Point3 target);
// The same kept level: looking along the horizontal part of target - eye, up world +Z. A target
// straight above or below the eye looks along +Y.
Matrix3 LevelPlacement(Point3 eye, Point3 target);

// The first camera node as the host lists cameras (the export's views, the panorama dialog):
// depth first, children before their parent. nullptr when the scene has none.
INode* FirstCameraNode(INode* root, TimeValue t);

// A camera view of the node at time t: its world-to-view transformation, field of view and
// target distance become the viewport's. False, the viewport unchanged, for a node that does not
// evaluate to a camera.
bool LookThroughCamera(ViewExp& viewport, INode* camera, TimeValue t);

// Zoom extents of a perspective user view: the viewport looks at the box's centre from the front,
// right and above (the host's three-quarter view, 45 degrees round from the front and 30 degrees
// up), from the distance where the box's bounding sphere fits within its field of view for a
// picture of this aspect (width / height). The field of view stays the viewport's; the focal
// distance becomes the distance to the centre. An empty box or a single point is framed as a
// sphere of radius 1 about it.
void ZoomExtents(ViewExp& viewport, const WorldBox& box, float aspect);

// The width over the height of the pictures the render settings make; 1 for an empty size.
float RenderAspect(const RenderSettings& settings);

// What the host's viewport shows once a file is opened: its first camera's view, else zoom
// extents of the whole scene for the picture the render settings make.
void ShowOpenedScene(Interface& host);
