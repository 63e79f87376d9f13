// Scene descriptions: JSON files ("*.scene.json", described in docs/scene-description.md) that
// state everything the host scene offers the exporter: nodes, objects, meshes, materials,
// textures, the active viewport and the current time. Reading one builds that scene in the host
// stand-in, as the host's own file loading would.
#pragma once

#include <string>

class Interface;

// Reads the description in `text` into host, under its root. Relative bitmap file names are
// taken from `sceneFolder` (which ends in '/', or is empty for the current folder). The whole
// document is checked: false with *error set to "<JSONPath>: <what is wrong>" (or "line L,
// column C: ..." for text that is no JSON) at the first fault; host may then hold part of the
// scene and must be discarded.
bool ReadSceneText(const std::string& text, const std::string& sceneFolder, Interface& host, std::string* error);

// The same for the file at path, relative bitmap names taken from the file's folder. *error
// names the file: "<path>: <reason>", the reason from the system for a file that cannot be read.
bool ReadSceneFile(const std::string& path, Interface& host, std::string* error);
