// "panorama.json": which file is which face, and where the camera stood.
#pragma once

#include <string>

#include "sdk/geom.h"

// The document in the project's styled JSON form: the twelve face keys and "thumbnail" with their
// file names, "camera" (name, position, "rotation"), "version" and "sourcefile"; inert as HTML
// (HtmlInertJsonText), since the service stores it as "text/html".
std::string PanoramaDocumentText(const std::wstring& cameraName, const Point3& position, const std::string& version,
                                 const std::wstring& sceneFileName);

// The viewpoint of a viewport: the translation of the inverse of its world-to-view transformation.
Point3 ViewpointOf(const Matrix3& worldToView);
