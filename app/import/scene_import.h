// Opening a scene file into the host, as the host's File > Open does: the file's contents
// replace nothing (the host starts empty) and its name becomes the current scene's.
#pragma once

#include <string>

class Interface;

// Scene descriptions ("*.scene.json", any case) go to their own reader, every other file to the
// common 3D format importer. Sets the host's current file name (the name without folder) and
// path (absolute, so bitmaps are found beside the file) first. False with *error set to one
// line naming the file and the cause.
bool OpenSceneFile(const std::string& path, Interface& host, std::string* error);

// True for names ending in ".scene.json", any case.
bool IsSceneDescriptionName(const std::string& path);
