// A small scene built in code: the demo exports it and the golden document test checks it.
#pragma once

class Interface;

// Geometry built by the sdk's builders: two instances of one flat-shaded box (one mirrored) and
// a hidden third, two instances of a smooth sphere, a table top whose faces carry two material
// IDs under a multi/sub-object material; a renderable spline, a light and one camera.
// Materials: procedural, bitmap (one found again in a map folder), masked and V-Ray; their map
// images are written into "Example Studio maps" in the temporary folder.
void BuildExampleScene(Interface& host);
