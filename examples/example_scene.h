// A small scene built in code: the demo exports it and the golden document test checks it.
#pragma once

class Interface;

// Two instances of one box (one mirrored), a teapot with a Standard material, a hidden box, a
// node with a multi/sub-object material, a renderable spline, a light and one camera.
// The materials' map images are written into "Example Studio maps" in the temporary folder.
void BuildExampleScene(Interface& host);
